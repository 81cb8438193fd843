#include "net/Utf8.h"

#include <QStringDecoder>

namespace tessal {

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    // Stateless: a sequence cut off at the end is an error rather than held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace tessal
