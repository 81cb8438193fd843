#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <utility>
#include <variant>

namespace tessal {

enum class TransportErrorKind {
    UrlRefused, // the address is not one this client may fetch
    HostNotFound,
    ConnectionRefused,
    ConnectionClosed, // the server closed the connection before the reply was complete
    Tls,              // the secure connection failed; the text gives the reason
    TimedOut,         // the idle timeout or the deadline
    TooLarge,         // the body grew, or was announced, past the request's cap
    RedirectRefused,  // a redirect to another scheme or to an address the client may not fetch
    TooManyRedirects,
    Malformed, // the reply's length or encoding cannot be trusted to frame its body
    Cancelled, // the caller's context or the client went away first
    File,      // a download could not be written to its file
    Other,
};

// No HTTP reply was had: the text is one sentence for people.
struct TransportError {
    TransportErrorKind kind;
    QString text;
};

// Any reply that carries an HTTP status, 4xx and 5xx included.
struct HttpResponse {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers; // as received; repeated fields joined by Qt
    QByteArray body; // empty for a successful download (the body is in the file)

    // The first header of that name (compared case-insensitively), or a null array.
    QByteArray header(QByteArrayView name) const;
};

class HttpResult {
public:
    HttpResult(TransportError error) : m_value(std::move(error)) {}
    HttpResult(HttpResponse response) : m_value(std::move(response)) {}

    bool isResponse() const { return std::holds_alternative<HttpResponse>(m_value); }
    // Call only the one that holds.
    const HttpResponse& response() const { return std::get<HttpResponse>(m_value); }
    const TransportError& error() const { return std::get<TransportError>(m_value); }

private:
    std::variant<TransportError, HttpResponse> m_value;
};

} // namespace tessal
