#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tessal {

// The text of bytes that must be valid UTF-8, or nothing when they are not: an overlong form, an
// encoded surrogate, a code point past U+10FFFF, a stray continuation byte and a sequence cut off
// at the end all count as invalid. A leading byte order mark is kept as U+FEFF.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

} // namespace tessal
