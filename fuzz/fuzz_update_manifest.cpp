// A version manifest as any bytes, through both views and the version rules. A view that decodes
// must name its latest version; comparing a version with itself is never "newer".
#include "FuzzSupport.h"
#include "update/DownloadCheck.h"
#include "update/VersionCompare.h"
#include "update/VersionManifest.h"

using namespace tessal::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto info = decodeVersionInfo(bytes);
    const auto manifest = decodeVersionManifest(bytes);
    if (manifest && !info) std::abort(); // the installer's view is the stricter one
    if (info) {
        const QString remote = remoteVersion(*info);
        if (isNewer(remote, remote)) std::abort();
        (void)isNewer(remote, info->latest);
        (void)displayLabel(remote);
        if (const auto name = archiveName(manifest, remote); name && !isBareArchiveName(*name)) std::abort();
    }
    (void)versionNumbers(QString::fromUtf8(bytes));
    return 0;
}
