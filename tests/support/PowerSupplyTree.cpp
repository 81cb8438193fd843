/*
 * Builds a fake power_supply folder tree from pasted dumps: addSupply() filters the text through
 * assignments(), then addRawSupply() writes the result.
 */
#include "PowerSupplyTree.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace tessal::test {
namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

} // namespace

// An existing folder is reused: uevent is overwritten, but attribute files from an earlier call
// stay unless named again. A failure leaves what was already written.
bool PowerSupplyTree::addRawSupply(const QString& name, const QByteArray& uevent,
                                   const QMap<QString, QByteArray>& files) const {
    const QString folder = m_root + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder)) return false;
    if (!writeFile(folder + QStringLiteral("/uevent"), uevent)) return false;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (!writeFile(folder + QLatin1Char('/') + it.key(), it.value())) return false;
    return true;
}

bool PowerSupplyTree::addSupply(const QString& name, const QByteArray& text,
                                const QMap<QString, QByteArray>& files) const {
    return addRawSupply(name, assignments(text), files);
}

QByteArray PowerSupplyTree::assignments(const QByteArray& text) {
    QByteArray out;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        // Cutting from the marker drops the prefix: "> uevent:POWER_SUPPLY_ONLINE=1" becomes
        // "POWER_SUPPLY_ONLINE=1". trimmed() also removes a carriage return.
        const qsizetype at = line.indexOf("POWER_SUPPLY_");
        if (at < 0) continue;
        const QByteArray assignment = line.mid(at).trimmed();
        if (!assignment.contains('=')) continue;
        out += assignment + '\n';
    }
    return out;
}

QByteArray PowerSupplyTree::readSample(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // A sample of two lines or fewer leaves nothing for readAll() and gives an empty result.
    f.readLine();
    f.readLine();
    return f.readAll();
}

} // namespace tessal::test
