#pragma once

// A drain log as a long-running copy writes it: a power record every 30 s and a proc record every
// 25 s up to `now`, over a slow sawtooth discharge, for the benchmarks.

#include "history/DrainAnalysis.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace bench {

inline constexpr qint64 kPowerEvery = 30;
inline constexpr qint64 kProcEvery = 25;

inline const char* const kNames[] = {"firefox-esr", "Web Content", "cc1plus", "Xorg",
                                     "pipewire",    "gnome-shell", "code",    "tracker-miner-fs-3"};

// Writes `days` of records in time order and returns how many.
inline qint64 writeSyntheticDrainLog(const QString& path, int days, double now) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    const auto end = static_cast<qint64>(now);
    const qint64 start = end - static_cast<qint64>(days) * 86400;
    qint64 nextPower = start;
    qint64 nextProc = start;
    qint64 count = 0;
    QByteArray buffer;
    while (nextPower <= end || nextProc <= end) {
        QJsonObject o;
        if (nextPower <= nextProc) {
            const qint64 t = nextPower;
            const int level = 100 - static_cast<int>((t / 60) % 90); // a slow sawtooth discharge
            o = {{"t", tessal::formatRecordTime(static_cast<double>(t))},
                 {"kind", "power"},
                 {"level", level},
                 {"packageW", 4.0 + static_cast<double>(t % 97) / 10.0},
                 {"chargeW", -9.25},
                 {"charging", false},
                 {"top", kNames[(t / 25) % 8]},
                 {"topScore", static_cast<double>(t % 300) / 7}};
            nextPower += kPowerEvery;
        } else {
            const qint64 t = nextProc;
            o = {{"t", tessal::formatRecordTime(static_cast<double>(t))},
                 {"kind", "proc"},
                 {"name", kNames[(t / 25) % 8]},
                 {"score", static_cast<double>(t % 300) / 7},
                 {"cpu", static_cast<double>(t % 400) / 3}};
            nextProc += kProcEvery;
        }
        buffer += QJsonDocument(o).toJson(QJsonDocument::Compact);
        buffer += '\n';
        ++count;
        if (buffer.size() > (1 << 20)) {
            f.write(buffer);
            buffer.clear();
        }
    }
    f.write(buffer);
    return count;
}

} // namespace bench
