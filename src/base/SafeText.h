#pragma once

#include <QString>
#include <QStringView>

namespace tessal {

// Text from outside the app (process names, server replies, manifest fields) made safe to show on
// one line and to hand to another program. Every character that could reorder or break what is
// shown around it becomes U+FFFD, so the change stays visible:
// - the bidirectional embedding, override and isolate controls (U+202A...U+202E, U+2066...U+2069)
//   and marks (U+200E, U+200F, U+061C): U+202E alone turns "gnp.exe" into "exe.png" on screen;
// - the C0 and C1 controls and DEL (tabs and newlines included), and the line and paragraph
//   separators U+2028 and U+2029;
// - unpaired surrogates, which no UTF-8 or D-Bus string can carry.
// Everything else, spaces and markup characters included, is kept as it is; text with nothing to
// change comes back without a copy.
QString safeText(const QString& text);

} // namespace tessal
