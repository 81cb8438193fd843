/*
 * Finds a reply header by scanning the list in received order, ignoring case.
 */
#include "net/HttpResult.h"

namespace tessal {

QByteArray HttpResponse::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

} // namespace tessal
