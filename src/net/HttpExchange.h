#pragma once

#include "net/HttpClient.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace tessal {

// Why the client may not fetch url, or nothing when it may.
std::optional<QString> refusalOf(const QUrl& url, bool allowLoopbackHttp);

// One request on its way: owns the reply, the two timers, the body cap and, for a download, the
// file the body goes to. Emits finished exactly once and then deletes itself.
class HttpExchange final : public QObject {
    Q_OBJECT
public:
    // path: where a 2xx body goes, or null to keep the body in memory.
    HttpExchange(QNetworkAccessManager& manager, const HttpClientOptions& options, HttpRequest request,
                 const QString* path, QObject* parent);
    ~HttpExchange() override;

    void start();
    void cancel();

Q_SIGNALS:
    void progressed(qint64 received, qint64 total);
    void finished(const tessal::HttpResult& result);

private:
    void onMetaData();
    void send(const QUrl& url, HttpMethod method);
    bool isRedirect() const;
    bool isShort() const;
    std::optional<QString> framingFault() const;
    void follow();
    void onReadyRead();
    void onFinished();
    void fail(TransportErrorKind kind, const QString& text);
    void failTooLarge();
    TransportError fileError() const;
    TransportError closedEarly() const;
    void finish(const HttpResult& result);
    bool takeBody(const QByteArray& bytes);
    bool bodyGoesToFile();
    HttpResult resultOfReply();
    QString host() const;

    QNetworkAccessManager& m_manager;
    const bool m_loopbackHttp;
    const QList<QSslCertificate> m_extraCas;
    const HttpRequest m_request;
    QString m_path;
    std::unique_ptr<QSaveFile> m_file; // open from start to finish of a download
    std::optional<bool> m_toFile;      // decided when the final reply's status is known
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QTimer m_idle;
    qint64 m_received = 0;
    int m_redirects = 0;
    HttpMethod m_method; // of the hop under way: a redirect may turn a POST into a GET
    QByteArray m_body;
    QStringList m_tlsErrors;
    bool m_done = false;
};

} // namespace tessal
