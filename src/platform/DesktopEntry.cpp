/*
 * Reads desktop entry files in two stages: parseDesktopEntryGroups cuts the text into groups of
 * raw key lines, and the value functions interpret one value at a time. Values stay as written
 * until a caller asks for more, so a lookup through firstValue or lastValue still needs
 * unescapeDesktopValue, desktopBool or execProgram afterwards. execProgram chains the unescaping
 * and the argument splitting, and it takes the raw value, not one already unescaped. Nothing here
 * keeps state between calls.
 */
#include "platform/DesktopEntry.h"

namespace tessal::platform {

namespace {

// Scans in file order, stopping at the first match or, with last set, letting later matches
// overwrite earlier ones. Localised keys are passed over, so "Name[de]" never answers for "Name".
// A key with an empty value gives an empty string, not nullopt.
std::optional<QString> findValue(const DesktopEntryGroup& group, QStringView key, bool last) {
    std::optional<QString> found;
    for (const DesktopEntryKey& k : group.keys) {
        if (k.localised || k.key != key) continue;
        found = k.value;
        if (!last) break;
    }
    return found;
}

DesktopEntryKey keyLine(QStringView name, QStringView value) {
    DesktopEntryKey k;
    k.value = value.toString();
    const qsizetype bracket = name.indexOf(u'[');
    if (bracket < 0) {
        k.key = name.toString();
        return k;
    }
    k.localised = true;
    k.key = name.left(bracket).toString();
    // For "Name[de]" the bracket is at 4 and the size is 8, so mid(5, 2) gives "de". Without the
    // closing bracket the locale stays empty, but the key still counts as localised.
    if (name.endsWith(u']')) k.locale = name.mid(bracket + 1, name.size() - bracket - 2).toString();
    return k;
}

} // namespace

std::optional<QString> DesktopEntryGroup::firstValue(QStringView key) const {
    return findValue(*this, key, false);
}

std::optional<QString> DesktopEntryGroup::lastValue(QStringView key) const {
    return findValue(*this, key, true);
}

QList<DesktopEntryGroup> parseDesktopEntryGroups(QByteArrayView text) {
    const QString content = QString::fromUtf8(text);
    QList<DesktopEntryGroup> groups;
    qsizetype pos = 0;
    // The bound includes content.size(), which yields one empty, skipped line after a final line
    // break. The loop ends because pos then moves past the size.
    while (pos <= content.size()) {
        qsizetype end = content.indexOf(u'\n', pos);
        if (end < 0) end = content.size();
        const QStringView line = QStringView(content).mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            DesktopEntryGroup group;
            group.wellFormed = line.endsWith(u']') && line.size() >= 2;
            // A malformed header keeps its whole line as the name and still opens a group, so the
            // keys below it do not fall into the group before.
            group.name = (group.wellFormed ? line.mid(1, line.size() - 2) : line).toString();
            groups.append(std::move(group));
            continue;
        }
        if (groups.isEmpty()) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QStringView name = line.left(eq).trimmed();
        if (name.isEmpty()) continue;
        groups.last().keys.append(keyLine(name, line.mid(eq + 1).trimmed()));
    }
    return groups;
}

QString unescapeDesktopValue(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's':
            out.append(u' ');
            break;
        case 'n':
            out.append(u'\n');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'r':
            out.append(u'\r');
            break;
        case '\\':
            out.append(u'\\');
            break;
        default:
            // Not a string escape: left for the Exec quoting rules (\" inside quotes).
            out.append(c);
            out.append(n);
            break;
        }
    }
    return out;
}

std::optional<QStringList> splitExecLine(QStringView exec) {
    QStringList args;
    QString current;
    // Tells an empty quoted argument from no argument: a "" b gives three arguments, while a run
    // of blanks adds none.
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec[i + 1])) {
                current.append(exec[++i]);
            } else {
                current.append(c);
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArg) args.append(current);
            current.clear();
            inArg = false;
        } else if (c == u'"') {
            // A quote may open in the middle of an argument and does not split it: a"b c"d becomes
            // ab cd.
            quoted = true;
            inArg = true;
        } else if (c == u'\\' && i + 1 < exec.size()) {
            current.append(exec[++i]);
            inArg = true;
        } else {
            current.append(c);
            inArg = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inArg) args.append(current);
    return args;
}

QString execProgram(QStringView execValue) {
    // Unescaping must come first, since the file carries two layers: "a\\$b" as written becomes
    // "a\$b", which the splitter then reads as a$b.
    const std::optional<QStringList> args = splitExecLine(unescapeDesktopValue(execValue));
    if (!args || args->isEmpty()) return {};
    QString program = args->constFirst();
    program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return program;
}

std::optional<bool> desktopBool(QStringView value) {
    if (value == u"true" || value == u"1") return true;
    if (value == u"false" || value == u"0") return false;
    return std::nullopt;
}

} // namespace tessal::platform
