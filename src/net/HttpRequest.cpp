/*
 * Stores limits and requests; debug builds assert positive timeouts, while a body cap of 0 is
 * valid and admits only empty bodies.
 */
#include "net/HttpRequest.h"

namespace tessal {

HttpLimits::HttpLimits(std::chrono::milliseconds idle, std::chrono::milliseconds whole, qint64 maxBody)
    : idleTimeout(idle), deadline(whole), maxBodyBytes(maxBody) {
    Q_ASSERT(idle.count() > 0 && whole.count() > 0 && maxBody >= 0);
}

HttpRequest::HttpRequest(HttpMethod m, QUrl u, HttpLimits l) : method(m), url(std::move(u)), limits(l) {}

} // namespace tessal
