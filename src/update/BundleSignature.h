#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace tessal::update {

// A self-contained bundle folder "Tessal.app" carries, beside its program, these files at its top:
inline constexpr auto kBundleMarker = "tessal-bundle";           // says the folder is such a bundle
inline constexpr auto kBundleVersionFile = "VERSION";            // the version, one line
inline constexpr auto kBundleFileList = "tessal-files";          // every other entry of the bundle
inline constexpr auto kBundleSignature = "tessal-files.minisig"; // minisign's signature of the list
inline constexpr auto kBundleExecutable = "bin/tessalvorn";

// The file list, ASCII text of lines each ending in "\n":
//   tessal-files 1
//   d 0755 - bin
//   f 0755 <SHA-256 in lower-case hex> bin/tessalvorn
//   f 0644 <SHA-256> tessal-bundle
// after the first line one line per folder ("d") and regular file ("f") inside the bundle, its
// permission bits as four octal digits (at most 0777), and its path relative to the bundle (see
// isSafeBundlePath), lines in strictly increasing byte order of the paths. The bundle folder
// itself, the list and its signature are not listed.
inline constexpr auto kBundleFileListHeader = "tessal-files 1";
inline constexpr qint64 kMaxBundleFileListBytes = qint64(8) * 1024 * 1024;

struct BundleFileEntry {
    bool folder = false;
    int mode = 0;      // permission bits
    QByteArray sha256; // lower-case hex; empty for a folder
    QByteArray path;   // relative to the bundle
    bool operator==(const BundleFileEntry&) const = default;
};

// The entries of a list, or nothing when the text breaks any rule above.
std::optional<QList<BundleFileEntry>> parseBundleFileList(QByteArrayView text);

// The minisign public key that this build accepts bundles from (its base64 line; a build setting).
QByteArray buildPublicKey();

// True when signatureFile is minisign's signature of message (prehashed or legacy form) by
// publicKey, both of its signatures verified (the trusted comment's too). publicKey is the key's
// base64 line, or its whole .pub file.
bool verifyMinisign(QByteArrayView message, QByteArrayView signatureFile, QByteArrayView publicKey);

// Checks an unpacked bundle before it may replace the running one: its list signed by
// minisignPublicKey, every entry of the folder listed with the same kind, mode and contents and no
// listed one missing, no links or special files, the marker, VERSION and the program present, and
// VERSION equal to the version the user accepted and newer than the running one. Nothing when all
// holds; otherwise one sentence for the user.
std::optional<QString> verifyBundle(const QString& bundlePath, const QByteArray& minisignPublicKey,
                                    const QString& acceptedVersion, const QString& runningVersion);

// The bundle's VERSION, trimmed; empty when it cannot be read.
QString readBundleVersion(const QString& bundlePath);

} // namespace tessal::update
