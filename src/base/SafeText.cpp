/*
 * Scans the text one UTF-16 unit at a time and replaces each unsafe unit with a single U+FFFD, so
 * the length stays the same; valid surrogate pairs are stepped over whole.
 */
#include "base/SafeText.h"

namespace tessal {

namespace {

bool isUnsafeTextChar(char16_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    switch (c) {
    case 0x061c: // arabic letter mark
    case 0x200e: // left-to-right mark
    case 0x200f: // right-to-left mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        break;
    }
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString safeText(const QString& text) {
    QString out;
    bool changed = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        bool bad = isUnsafeTextChar(c);
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            if (changed) {
                out += text.at(i);
                out += text.at(i + 1);
            }
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c)) bad = true;
        // The first bad unit starts the copy: for "ab", a tab and "c", out becomes "ab" at index
        // 2, then gains U+FFFD and "c".
        if (bad && !changed) {
            out = text.left(i);
            out.reserve(n);
            changed = true;
        }
        if (changed) out += bad ? QChar(QChar::ReplacementCharacter) : text.at(i);
    }
    return changed ? out : text;
}

} // namespace tessal
