#pragma once

#include "net/HttpRequest.h"
#include "net/HttpResult.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QNetworkAccessManager;

namespace tessal {

// What a client may fetch and whom it trusts. The application uses httpsOnly(); the other two
// are for tests, which serve on loopback with a certificate authority they made themselves.
class HttpClientOptions {
public:
    // https only, verified against the system's trust store.
    static HttpClientOptions httpsOnly() { return {}; }
    // Also plain http, but only to 127.0.0.1, ::1 and localhost.
    HttpClientOptions withLoopbackHttp() const;
    // Also trusts these authorities, for this client only.
    HttpClientOptions withExtraCaCertificates(const QList<QSslCertificate>& authorities) const;

    bool allowsLoopbackHttp() const { return m_loopbackHttp; }
    const QList<QSslCertificate>& extraCaCertificates() const { return m_extraCas; }

private:
    HttpClientOptions() = default;
    bool m_loopbackHttp = false;
    QList<QSslCertificate> m_extraCas;
};

// The one web client of the application: a thin layer over QNetworkAccessManager.
//
// Every result is either a transport error (no HTTP reply: refused address, connection or TLS
// failure, timeout, body past its cap, refused redirect, framing that cannot be trusted) or a
// response with its status, headers and body; 4xx and 5xx replies are responses. No HTTP cache and
// no cookies are used. Redirects are followed up to kMaxRedirects times, and only to the same
// scheme and to an address the client may fetch (so https stays https), and only to the same
// origin when the request says sameOriginRedirectsOnly; 307 and 308 repeat a POST, the others go
// on with a GET. Certificate errors always fail the request. Every request asks for no
// compression (Accept-Encoding: identity); a reply in any other encoding is an error, as is one
// whose Content-Length is given twice or does not read as a number, and one whose body is of
// another length than announced. Any error Qt reports on a reply without a 4xx or 5xx status is a
// transport error. A chunked body cut short or with chunk sizes that do not parse can pass
// unnoticed (Qt 6.4 hides the chunk framing), so callers that need the whole body check it (a JSON
// document parses, an archive passes its checks).
//
// A client lives on the thread that made it and is used from there only.
class HttpClient final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;

    using Done = std::function<void(const HttpResult&)>;
    // the final reply's body bytes so far and its announced total, -1 while unknown.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    explicit HttpClient(HttpClientOptions options, QObject* parent = nullptr);
    ~HttpClient() override; // requests still running end with a Cancelled error

    // Sends the request; done runs once, later, on context's thread. When context is destroyed
    // first, the request is aborted and done never runs.
    void send(HttpRequest request, QObject* context, Done done);

    // The same, streaming the body of a 2xx reply into the file at path (through a temporary
    // file beside it that is renamed into place once the whole body is in). On any failure, and
    // for a reply outside 2xx (whose body is then kept in the response), nothing is written at
    // path and a file already there is left as it was. progress runs on context's thread too.
    void download(HttpRequest request, const QString& path, QObject* context, Progress progress, Done done);

    // Blocking forms for a worker thread, which needs no running event loop: each builds a client
    // on the calling thread and runs a local event loop until the result is in. Never call them
    // on the main thread. progress runs on the calling thread.
    static HttpResult fetchNow(const HttpClientOptions& options, HttpRequest request);
    static HttpResult downloadNow(const HttpClientOptions& options, HttpRequest request, const QString& path,
                                  const Progress& progress);

private:
    void start(HttpRequest request, const QString* path, QObject* context, Progress progress, Done done);

    HttpClientOptions m_options;
    QNetworkAccessManager* m_manager;
};

} // namespace tessal
