// The settings file as any bytes. Whatever loads must survive a write and a fresh load unchanged.
#include "FuzzSupport.h"
#include "base/Settings.h"

#include <QFile>

#include <cmath>

using namespace tessal;

namespace {

// The raw types are compared first, so a value that comes back as another type fails even if its
// converted value is equal. A key with no known type matches only if the other side has none
// either.
bool sameValue(const Settings& a, const Settings& b, const QString& key) {
    if (a.rawType(key) != b.rawType(key)) return false;
    const auto type = a.type(key);
    if (!type) return !b.type(key);
    switch (*type) {
    case Settings::Type::Bool:
        return a.boolValue(key) == b.boolValue(key);
    case Settings::Type::Int:
        return a.intValue(key) == b.intValue(key);
    case Settings::Type::Double: {
        // A stored -0.0 must not come back as 0.0.
        const double x = a.doubleValue(key);
        const double y = b.doubleValue(key);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case Settings::Type::String:
        return a.stringValue(key) == b.stringValue(key);
    case Settings::Type::Date:
        return a.dateValue(key) == b.dateValue(key);
    case Settings::Type::StringList:
        return a.stringListValue(key) == b.stringListValue(key);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The folder is emptied for each input, so nothing an earlier input left there can be loaded.
    const QString folder = fuzz::freshFolder(QStringLiteral("config"));
    const QString path = folder + QStringLiteral("/settings.json");
    fuzz::writeFile(path, fuzz::bytesOf(data, size));

    Settings loaded(path);
    const QStringList keys = loaded.keys();
    for (const QString& key : keys)
        if (!loaded.type(key) || !loaded.contains(key)) std::abort();

    // Setting a key brings about the write under test. The reload below reads the same path, so
    // this check needs the file written by the time setBool returns.
    loaded.setBool(QStringLiteral("fuzz.probe"), true);
    const Settings reread(path);
    // The loop below walks only the keys of loaded, so an extra key in reread would show up only
    // in this size check. The keys are fetched again because the probe was added after the first
    // list was taken.
    if (reread.keys().size() != loaded.keys().size()) std::abort();
    for (const QString& key : loaded.keys())
        if (!sameValue(loaded, reread, key)) std::abort();
    return 0;
}
