#pragma once

#include "platform/Platform.h"

#include <QJsonObject>
#include <QString>

namespace tessal::platform {

// A fake machine described by a small JSON file, for demos and whole-app screenshots:
//   {"battery": {"present": true, "level": 57, "charging": false, "onAC": false,
//                "minutes": 143, "voltageMV": 11800, "amperageMA": -1200,
//                "fullMAh": 5000, "designMAh": 5500, "cycles": 123},
//    "packageWatts": 7.2, "logicalCpus": 8, "performanceCpus": 4, "efficiencyCpus": 4,
//    "location": {"latitude": 48.14, "longitude": 11.58}}
// "location" may also be "denied"; without it the machine has no location service.
// "web": {"update": ORIGIN, "chat": ORIGIN, "forecast": ORIGIN} sends the app's web requests to a
// test server on this computer (ORIGIN is "http://127.0.0.1:PORT", "http://[::1]:PORT" or an https
// one on those addresses); a service not named, or named by anything else, is none: its requests
// fail at once. So a fake run never reaches past loopback.
// Missing fields take ordinary values; "battery": null is a machine without one.
// Selected by the environment variable TESSALVORN_FAKE_HARDWARE naming the file.
struct FakeScenario {
    static bool parse(const QByteArray& json, QJsonObject* out, QString* error);
    static Platform createPlatform(const QJsonObject& scenario);
    // The platform of the scenario file at path; false when it is unusable (a message on standard
    // error says why).
    static bool fromFile(const QString& path, Platform* out);
};

} // namespace tessal::platform
