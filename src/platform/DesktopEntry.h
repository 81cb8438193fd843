#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tessal::platform {

// One "Key=Value" line of a desktop entry file.
struct DesktopEntryKey {
    QString key;            // the name before any "[locale]"
    QString locale;         // what a well-formed "[locale]" suffix holds; empty otherwise
    bool localised = false; // written with a '[' in the name (well formed or not)
    QString value;          // as written, blanks around it dropped; escapes not undone
};

// One group of a desktop entry file: its header and the key lines below it, in file order, with
// repeated keys kept.
struct DesktopEntryGroup {
    QString name;           // what the header's brackets hold
    bool wellFormed = true; // false for a line that starts with '[' but does not end with ']'
    QList<DesktopEntryKey> keys;

    // The first or the last value of an unlocalised key, as written; nullopt when there is none.
    std::optional<QString> firstValue(QStringView key) const;
    std::optional<QString> lastValue(QStringView key) const;
};

// The groups of a desktop entry file, in file order, repeated groups kept. The text is read as
// UTF-8 and cut into lines at '\n'; each line is trimmed, so CRLF files read the same and the last
// line needs no line break. Empty lines and '#' comments are skipped, as are key lines before the
// first header and lines with nothing before their '='. A line starting with '[' is a header.
QList<DesktopEntryGroup> parseDesktopEntryGroups(QByteArrayView text);

// Undoes the string escapes of a value: \s \n \t \r \\. Any other backslash stays with the
// character after it, for the Exec quoting rules (\" inside quotes).
QString unescapeDesktopValue(QStringView value);

// Splits an (unescaped) Exec value into its arguments: blanks (space, tab, line break) separate,
// double quotes group, inside quotes a backslash escapes " ` $ and \, outside quotes a backslash
// escapes any character. An open quote gives nullopt. Field codes (%f, %U, %%) are left as they are.
std::optional<QStringList> splitExecLine(QStringView exec);

// The program an Exec value as written in the file starts: escapes undone, the first argument,
// "%%" read as "%". Empty when there is none or the quoting is broken.
QString execProgram(QStringView execValue);

// GLib's reading of a desktop entry Boolean, which the session managers use: true/1, false/0.
std::optional<bool> desktopBool(QStringView value);

} // namespace tessal::platform
