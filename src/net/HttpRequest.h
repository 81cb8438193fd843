#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <chrono>
#include <utility>

namespace tessal {

enum class HttpMethod { Get, Post };

// The limits every request states for itself; there are no defaults.
struct HttpLimits {
    // idleTimeout: give up when no byte has moved (connect, TLS, headers, body) for this long.
    // deadline: give up when the whole exchange, redirects included, has not finished by then; a
    // server that trickles a byte now and then never trips the idle timeout but trips this one.
    // maxBodyBytes: give up once the body grows past this, or when its announced length does.
    HttpLimits(std::chrono::milliseconds idleTimeout, std::chrono::milliseconds deadline,
               qint64 maxBodyBytes);

    std::chrono::milliseconds idleTimeout;
    std::chrono::milliseconds deadline;
    qint64 maxBodyBytes;
};

struct HttpRequest {
    HttpRequest(HttpMethod method, QUrl url, HttpLimits limits);

    HttpMethod method;
    QUrl url;
    HttpLimits limits;
    QList<std::pair<QByteArray, QByteArray>> headers; // sent in this order
    QByteArray body;                                  // sent with a POST
    // For requests that carry a credential: a redirect to another origin (scheme, host or port)
    // is refused rather than followed, so the headers never reach another server.
    bool sameOriginRedirectsOnly = false;
};

} // namespace tessal
