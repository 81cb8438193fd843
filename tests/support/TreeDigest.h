#pragma once

// Every entry under a folder with its permissions and, for files, their SHA-256: two folders with
// the same digest hold the same bytes under the same names and modes.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace tessal::test {

inline QString treeDigest(const QString& root) {
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString line = QDir(root).relativeFilePath(path) + QLatin1Char(' ') +
                       QString::number(static_cast<int>(info.permissions()), 16);
        QFile f(path);
        if (info.isFile() && f.open(QIODevice::ReadOnly))
            line += QLatin1Char(' ') +
                    QString::fromLatin1(
                        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        lines << line;
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

} // namespace tessal::test
