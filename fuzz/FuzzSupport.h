#pragma once

// Shared pieces of the fuzz programs: a scratch folder that lives as long as the process and
// whole-file writes into it. (FuzzInit.cpp silences Qt's messages in every program.)

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tessal::fuzz {

// The scratch folder of this process; every program works below it.
inline const QString& scratch() {
    static QTemporaryDir dir;
    if (!dir.isValid()) std::abort();
    static const QString path = dir.path();
    return path;
}

// An empty folder below the scratch folder (emptied first when it exists).
inline QString freshFolder(const QString& name) {
    const QString path = scratch() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path)) std::abort();
    return path;
}

inline void writeFile(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) std::abort();
}

inline QByteArrayView bytesOf(const uint8_t* data, size_t size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input cut at each separator byte, at most maxParts parts (the last one keeps the rest).
inline QList<QByteArrayView> splitInput(QByteArrayView input, char separator, qsizetype maxParts) {
    QList<QByteArrayView> parts;
    while (parts.size() + 1 < maxParts) {
        const qsizetype at = input.indexOf(separator);
        if (at < 0) break;
        parts.append(input.first(at));
        input = input.sliced(at + 1);
    }
    parts.append(input);
    return parts;
}

} // namespace tessal::fuzz
