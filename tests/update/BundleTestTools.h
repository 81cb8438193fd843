#pragma once

// Helpers of the bundle tests: running minisign and the release script, key pairs made at test
// time, and a snapshot of a folder tree to show that nothing outside a target changed.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace bundletest {

struct ToolRun {
    int exitCode = -1;
    QByteArray errorOutput;
};

// Runs a program by absolute path with no input; waits at most a minute.
inline ToolRun runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.errorOutput = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
    return run;
}

inline QString minisignProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("minisign"));
}

struct KeyPair {
    QString secretKeyPath;
    QByteArray publicKey; // the base64 line
};

// An unencrypted minisign key pair in folder, named name.pub and name.key.
inline KeyPair makeKeyPair(const QString& folder, const QString& name) {
    KeyPair pair;
    const QString pub = folder + QLatin1Char('/') + name + QStringLiteral(".pub");
    pair.secretKeyPath = folder + QLatin1Char('/') + name + QStringLiteral(".key");
    const auto run =
        runTool(minisignProgram(), {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub,
                                    QStringLiteral("-s"), pair.secretKeyPath});
    QFile file(pub);
    if (run.exitCode == 0 && file.open(QIODevice::ReadOnly))
        pair.publicKey = file.readAll().split('\n').value(1);
    return pair;
}

inline bool writeFile(const QString& path, const QByteArray& data, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Every entry under root but those under skip: kind, mode, link target or contents.
inline QMap<QString, QByteArray> snapshot(const QString& root, const QString& skip = {}) {
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!skip.isEmpty() && (path == skip || path.startsWith(skip + QLatin1Char('/')))) continue;
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QByteArray value = QByteArray::number(st.st_mode, 8) + ' ';
        const QFileInfo info(path);
        if (info.isSymLink()) {
            value += info.symLinkTarget().toUtf8();
        } else if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) value += file.readAll();
        }
        entries.insert(QDir(root).relativeFilePath(path), value);
    }
    return entries;
}

} // namespace bundletest
