/*
 * Runs each request as an HttpExchange child of the client and hands that object's signals on to
 * the caller's functions. send() and download() both lead into start(), where a null path means
 * the body stays in memory. The blocking forms build a client and an event loop on the calling
 * thread, take the same route and wait in the loop for the result. An exchange deletes itself when
 * it is done, so the client keeps no list of them and finds the running ones among its children.
 */
#include "net/HttpClient.h"

#include "net/HttpExchange.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QThread>

#include <optional>

namespace tessal {

HttpClientOptions HttpClientOptions::withLoopbackHttp() const {
    HttpClientOptions copy = *this;
    copy.m_loopbackHttp = true;
    return copy;
}

HttpClientOptions
HttpClientOptions::withExtraCaCertificates(const QList<QSslCertificate>& authorities) const {
    // Works on a copy and appends, so chained calls add up and the options they start from stay as
    // they were.
    HttpClientOptions copy = *this;
    copy.m_extraCas += authorities;
    return copy;
}

HttpClient::HttpClient(HttpClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_manager(new QNetworkAccessManager(this)) {
    // Nothing is cached (no cache is set), redirects are followed by the exchange and replies are
    // deleted by it.
    m_manager->setAutoDeleteReplies(false);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() {
    // Done here because ~QObject would delete the manager, the older child, before the exchanges
    // that still refer to it. An exchange that has finished but awaits deletion ignores the call.
    for (HttpExchange* exchange : findChildren<HttpExchange*>(Qt::FindDirectChildrenOnly))
        exchange->cancel();
}

void HttpClient::send(HttpRequest request, QObject* context, Done done) {
    start(std::move(request), nullptr, context, {}, std::move(done));
}

void HttpClient::download(HttpRequest request, const QString& path, QObject* context, Progress progress,
                          Done done) {
    start(std::move(request), &path, context, std::move(progress), std::move(done));
}

void HttpClient::start(HttpRequest request, const QString* path, QObject* context, Progress progress,
                       Done done) {
    Q_ASSERT(context && done);
    Q_ASSERT(QThread::currentThread() == thread());
    auto* exchange = new HttpExchange(*m_manager, m_options, std::move(request), path, this);
    // Queued even on the same thread, so a result never arrives inside the call that asked for it,
    // and dropped by Qt when context goes away first.
    connect(
        exchange, &HttpExchange::finished, context,
        [done = std::move(done)](const HttpResult& r) { done(r); }, Qt::QueuedConnection);
    if (progress)
        connect(
            exchange, &HttpExchange::progressed, context,
            [progress = std::move(progress)](qint64 received, qint64 total) { progress(received, total); },
            Qt::QueuedConnection);
    connect(context, &QObject::destroyed, exchange, &HttpExchange::cancel);
    // Comes last because start() can fail on the spot, for instance on a refused address, and
    // would then emit finished before anyone was connected.
    exchange->start();
}

namespace {

HttpResult runNow(const HttpClientOptions& options, HttpRequest request, const QString* path,
                  const HttpClient::Progress& progress) {
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() != QCoreApplication::instance()->thread());
    // Made here so that it belongs to the calling thread, as start() asserts.
    HttpClient client(options);
    QEventLoop loop;
    std::optional<HttpResult> result;
    // Capturing by reference works because loop is also the context: nothing is delivered once
    // this frame is gone.
    const HttpClient::Done done = [&](const HttpResult& r) {
        result = r;
        loop.quit();
    };
    if (path)
        client.download(std::move(request), *path, &loop, progress, done);
    else
        client.send(std::move(request), &loop, done);
    loop.exec(); // the result is always delivered through the loop, never before it runs
    return *result;
}

} // namespace

HttpResult HttpClient::fetchNow(const HttpClientOptions& options, HttpRequest request) {
    return runNow(options, std::move(request), nullptr, {});
}

HttpResult HttpClient::downloadNow(const HttpClientOptions& options, HttpRequest request, const QString& path,
                                   const Progress& progress) {
    return runNow(options, std::move(request), &path, progress);
}

} // namespace tessal
