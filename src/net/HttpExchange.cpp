#include "net/HttpExchange.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslConfiguration>

#include <charconv>

namespace tessal {

namespace {

QString shown(const QUrl& url) {
    // Error texts show scheme, host, port and path only; a user name, password or query value in
    // the address stays out of them.
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString seconds(std::chrono::milliseconds ms) {
    // Fractions are kept: 1500 ms gives "1.5" and 30000 ms gives "30".
    return QString::number(double(ms.count()) / 1000.0);
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // No name is looked up. Anything but localhost must parse as an address literal, so a name
    // that merely resolves to a loopback address does not count.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Qt reports 4xx and 5xx replies as errors of these kinds; they are HTTP replies all the same. Any
// error on a reply of another status is Qt's own (a broken connection, a failed decompression), so
// it is a transport error whatever status came with it.
bool carriesHttpStatus(QNetworkReply::NetworkError error, int status) {
    const int code = int(error);
    return error == QNetworkReply::NoError ||
           (status >= 400 &&
            ((code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError) ||
             error == QNetworkReply::ProtocolInvalidOperationError ||
             (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError)));
}

// A Content-Length is one plain decimal number that fits; Qt joins a field given twice into one
// value with a comma, which is refused too, whether the two agree or not.
std::optional<qint64> lengthOf(const QByteArray& field) {
    const QByteArray text = field.trimmed();
    qint64 length = 0;
    const char* end = text.constData() + text.size();
    const auto [at, ec] = std::from_chars(text.constData(), end, length);
    if (text.isEmpty() || text.front() < '0' || text.front() > '9' || ec != std::errc() || at != end)
        return std::nullopt;
    return length;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    // Fills in the port an address leaves out, so https without a port matches https on 443 but
    // not on 8443.
    const auto defaultPort = [](const QUrl& u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

} // namespace

// start() applies this to the first address and follow() to each redirect target, so a redirect
// cannot lead to an address that would be refused outright.
std::optional<QString> refusalOf(const QUrl& url, bool allowLoopbackHttp) {
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("Refused to fetch an invalid web address.");
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https")) return std::nullopt;
    if (allowLoopbackHttp && scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return std::nullopt;
    return allowLoopbackHttp
               ? QStringLiteral(
                     "Refused to fetch %1: only https addresses and http on this computer are allowed.")
                     .arg(shown(url))
               : QStringLiteral("Refused to fetch %1: only https addresses are allowed.").arg(shown(url));
}

HttpExchange::HttpExchange(QNetworkAccessManager& manager, const HttpClientOptions& options,
                           HttpRequest request, const QString* path, QObject* parent)
    : QObject(parent), m_manager(manager), m_loopbackHttp(options.allowsLoopbackHttp()),
      m_extraCas(options.extraCaCertificates()), m_request(std::move(request)),
      m_path(path ? *path : QString()) {
    m_method = m_request.method;
    m_deadline.setSingleShot(true);
    m_idle.setSingleShot(true);
    // Both texts are built when the timer fires, so host() names the hop that stalled.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        fail(TransportErrorKind::TimedOut,
             QStringLiteral("Timed out: %1 did not finish answering within %2 s.")
                 .arg(host(), seconds(m_request.limits.deadline)));
    });
    connect(&m_idle, &QTimer::timeout, this, [this] {
        fail(TransportErrorKind::TimedOut, QStringLiteral("Timed out: nothing arrived from %1 for %2 s.")
                                               .arg(host(), seconds(m_request.limits.idleTimeout)));
    });
}

HttpExchange::~HttpExchange() {
    if (m_reply) {
        // m_reply is still set only when finish() has not run. abort() emits finished at once,
        // which would call onFinished() on an object being destroyed, hence the disconnect first.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

// The host of the hop under way, which after a redirect may be another than the request's.
QString HttpExchange::host() const {
    return m_reply ? m_reply->url().host() : m_request.url.host();
}

void HttpExchange::failTooLarge() {
    fail(TransportErrorKind::TooLarge, QStringLiteral("The reply from %1 is larger than the %2-byte limit.")
                                           .arg(host())
                                           .arg(m_request.limits.maxBodyBytes));
}

TransportError HttpExchange::closedEarly() const {
    return {TransportErrorKind::ConnectionClosed,
            QStringLiteral("%1 closed the connection before the reply was complete.").arg(host())};
}

TransportError HttpExchange::fileError() const {
    // Reads m_file, so it has to be called before finish() resets the file.
    return {TransportErrorKind::File,
            QStringLiteral("Could not write %1: %2.").arg(m_path, m_file->errorString())};
}

void HttpExchange::start() {
    if (const auto refusal = refusalOf(m_request.url, m_loopbackHttp))
        return fail(TransportErrorKind::UrlRefused, *refusal);
    if (!m_path.isNull()) {
        // Opened before anything is sent, so a path that cannot be written fails without using the
        // network.
        m_file = std::make_unique<QSaveFile>(m_path);
        if (!m_file->open(QIODevice::WriteOnly)) return finish(fileError());
    }
    // Started once here and not in send(), so all hops share it: with a 30 s deadline, a first hop
    // of 20 s leaves 10 s for the rest.
    m_deadline.start(m_request.limits.deadline);
    send(m_request.url, m_request.method);
}

void HttpExchange::send(const QUrl& url, HttpMethod method) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Redirects are followed here, not by Qt: Qt 6.4 breaks off a chain of more than two hops
    // (retrying a hop and then ending with status 100 and no error).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!m_extraCas.isEmpty()) tls.addCaCertificates(m_extraCas);
    request.setSslConfiguration(tls);
    for (const auto& [name, value] : m_request.headers)
        request.setRawHeader(name, value);
    // Nothing we fetch needs compression. Asking for none also keeps Qt from inflating on its own,
    // so no compressed body can grow past what arrived, and every length can be measured.
    request.setRawHeader("Accept-Encoding", "identity");

    m_reply = method == HttpMethod::Post ? m_manager.post(request, m_request.body) : m_manager.get(request);
    QNetworkReply* reply = m_reply;
    const auto active = [this] { m_idle.start(m_request.limits.idleTimeout); };
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpExchange::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &HttpExchange::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpExchange::onFinished);
    connect(reply, &QNetworkReply::uploadProgress, this, active);
    connect(reply, &QNetworkReply::encrypted, this, active);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, active](qint64 received, qint64 total) {
        active();
        if (!isRedirect()) Q_EMIT progressed(received, total);
    });
    // Only recorded for the message: certificate errors are never ignored.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            m_tlsErrors << e.errorString();
    });
    active();
}

// A body of another size than its announced length is not a reply, whatever Qt makes of it.
bool HttpExchange::isShort() const {
    if (!m_reply->hasRawHeader("Content-Length")) return false;
    const std::optional<qint64> length = lengthOf(m_reply->rawHeader("Content-Length"));
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status != 204 && status != 304 && length && m_received != *length;
}

// Why the reply's head cannot frame a body we can trust, or nothing. A compressed body was not
// asked for, and Qt would hand it on still compressed; a length given twice or past reading leaves
// Qt reading to the end of the connection and calling whatever came the whole body. (At a chunk
// size that does not parse, Qt ends the body as if it were whole, out of our sight: callers that
// need the whole body still check it.)
std::optional<QString> HttpExchange::framingFault() const {
    if (m_reply->hasRawHeader("Content-Encoding")) {
        const QByteArray coding = m_reply->rawHeader("Content-Encoding").trimmed();
        if (!coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0)
            return QStringLiteral("The reply from %1 came in an encoding that was not asked for.")
                .arg(host());
    }
    if (!m_reply->hasRawHeader("Content-Length")) return std::nullopt;
    const QByteArray length = m_reply->rawHeader("Content-Length");
    if (length.contains(','))
        return QStringLiteral("The reply from %1 announced its length more than once.").arg(host());
    if (!lengthOf(length))
        return QStringLiteral("The reply from %1 announced a length that cannot be read.").arg(host());
    return std::nullopt;
}

bool HttpExchange::isRedirect() const {
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without a Location header there is nowhere to go, so such a 302 is delivered as an ordinary
    // response.
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
           m_reply->hasRawHeader("Location");
}

// Only to the same scheme and to an address this client may fetch, at most kMaxRedirects times.
void HttpExchange::follow() {
    const QUrl from = m_reply->url();
    // Location may be relative: "c" received from /a/b leads to /a/c.
    const QUrl next = from.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
    // Counts before comparing, so with a limit of 5 the fifth redirect is followed and the sixth
    // fails.
    if (++m_redirects > HttpClient::kMaxRedirects)
        return fail(
            TransportErrorKind::TooManyRedirects,
            QStringLiteral("Gave up on %1 after %2 redirects.").arg(host()).arg(HttpClient::kMaxRedirects));
    // The scheme test also refuses a step from http up to https, which refusalOf() alone would let
    // through.
    if (next.scheme() != from.scheme() || refusalOf(next, m_loopbackHttp))
        return fail(TransportErrorKind::RedirectRefused,
                    QStringLiteral("Refused a redirect from %1 to %2.").arg(shown(from), shown(next)));
    if (m_request.sameOriginRedirectsOnly && !sameOrigin(m_request.url, next))
        return fail(TransportErrorKind::RedirectRefused,
                    QStringLiteral("Refused a redirect from %1 to another server, %2.")
                        .arg(shown(from), shown(next)));
    // As browsers do: 307 and 308 repeat the request, the others turn a POST into a GET.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // m_method is the last hop's method, not the request's: after a 303 has turned a POST into a
    // GET, a later 307 repeats the GET.
    const HttpMethod method = status == 307 || status == 308 ? m_method : HttpMethod::Get;
    // The handlers read m_reply, which is about to be the next hop's, so the old reply must no
    // longer reach them. It is deleted later because this runs inside its finished signal.
    m_reply->disconnect(this);
    m_reply->deleteLater();
    // These three belong to one hop. A redirect's body would otherwise count towards the next
    // one's length, and its m_toFile of false would keep a download's 2xx body in memory. The
    // redirect count and the deadline carry on.
    m_received = 0;
    m_body.clear();
    m_toFile.reset();
    m_method = method;
    send(next, method);
}

void HttpExchange::cancel() {
    fail(TransportErrorKind::Cancelled, QStringLiteral("The request to %1 was cancelled.").arg(host()));
}

void HttpExchange::onMetaData() {
    m_idle.start(m_request.limits.idleTimeout);
    if (isRedirect()) return; // its body is never read
    if (const auto fault = framingFault()) return fail(TransportErrorKind::Malformed, *fault);
    const std::optional<qint64> length = lengthOf(m_reply->rawHeader("Content-Length"));
    if (length && *length > m_request.limits.maxBodyBytes) failTooLarge();
}

void HttpExchange::onReadyRead() {
    m_idle.start(m_request.limits.idleTimeout);
    if (!m_done) takeBody(m_reply->readAll());
}

// Where the body goes is settled once the final reply's status is known: a download's 2xx body
// goes to the file, anything else stays in memory.
bool HttpExchange::bodyGoesToFile() {
    if (!m_toFile) {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // m_file exists for downloads only, so a plain send gets false whatever the status.
        m_toFile = m_file && status >= 200 && status < 300;
    }
    return *m_toFile;
}

// Returns false when it has ended the exchange; m_reply and m_file are gone by then and the caller
// must stop.
bool HttpExchange::takeBody(const QByteArray& bytes) {
    if (bytes.isEmpty()) return true;
    m_received += bytes.size();
    // Checked before the bytes are stored, so neither m_body nor the file grows past the cap.
    if (m_received > m_request.limits.maxBodyBytes) {
        failTooLarge();
        return false;
    }
    if (!bodyGoesToFile()) {
        m_body += bytes;
        return true;
    }
    if (m_file->write(bytes) != bytes.size()) {
        finish(fileError());
        return false;
    }
    return true;
}

void HttpExchange::onFinished() {
    // Picks up bytes that no readyRead has delivered yet. They must be in before resultOfReply()
    // compares lengths and commits the file.
    if (m_done || !takeBody(m_reply->readAll())) return;
    if (isRedirect()) return follow();
    finish(resultOfReply());
}

HttpResult HttpExchange::resultOfReply() {
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = m_reply->error();
    // A 1xx status is never a final reply.
    if (status.isValid() && status.toInt() >= 200 && carriesHttpStatus(error, status.toInt())) {
        if (const auto fault = framingFault()) return TransportError{TransportErrorKind::Malformed, *fault};
        if (isShort()) return closedEarly();
        HttpResponse response{status.toInt(), {}, m_body};
        for (const auto& [name, value] : m_reply->rawHeaderPairs())
            response.headers.append({name, value});
        if (bodyGoesToFile() && !m_file->commit()) return fileError();
        return response;
    }
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return TransportError{
            TransportErrorKind::ConnectionRefused,
            QStringLiteral("Could not connect to %1: the connection was refused.").arg(host())};
    case QNetworkReply::HostNotFoundError:
        return TransportError{TransportErrorKind::HostNotFound,
                              QStringLiteral("Could not find the server %1.").arg(host())};
    case QNetworkReply::RemoteHostClosedError:
        return closedEarly();
    case QNetworkReply::SslHandshakeFailedError:
        return TransportError{TransportErrorKind::Tls,
                              QStringLiteral("The secure connection to %1 failed: %2.")
                                  .arg(host(), m_tlsErrors.isEmpty()
                                                   ? m_reply->errorString()
                                                   : m_tlsErrors.join(QLatin1String("; ")))};
    case QNetworkReply::TimeoutError:
        return TransportError{TransportErrorKind::TimedOut,
                              QStringLiteral("Timed out: %1 did not answer.").arg(host())};
    case QNetworkReply::UnknownContentError:
        // Without an error status, Qt's guard against a body that inflates past all measure.
        return TransportError{TransportErrorKind::TooLarge, QStringLiteral("The reply was too large.")};
    case QNetworkReply::OperationCanceledError:
        return TransportError{TransportErrorKind::Cancelled,
                              QStringLiteral("The request to %1 was cancelled.").arg(host())};
    default:
        return TransportError{
            TransportErrorKind::Other,
            QStringLiteral("The request to %1 failed: %2.").arg(host(), m_reply->errorString())};
    }
}

void HttpExchange::fail(TransportErrorKind kind, const QString& text) {
    finish(TransportError{kind, text});
}

void HttpExchange::finish(const HttpResult& result) {
    if (m_done) return;
    // Set before the abort and the signal, so a call that comes back in through either returns at
    // the top.
    m_done = true;
    m_deadline.stop();
    m_idle.stop();
    if (m_reply) {
        // Disconnected first because abort() emits finished synchronously, which would run
        // onFinished() in the middle of this teardown.
        m_reply->disconnect(this);
        if (m_reply->isRunning()) m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_file.reset(); // discards the temporary file unless it was committed
    Q_EMIT finished(result);
    // Not a plain delete: this may be running inside a signal of the reply or a timer, or inside
    // start(), and they still use the object on return.
    deleteLater();
}

} // namespace tessal
