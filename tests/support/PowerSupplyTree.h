#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace tessal::test {

// Writes power_supply folders (one per supply, each with a uevent file and optional attribute
// files) under a root folder, as the kernel lays them out in /sys/class/power_supply.
class PowerSupplyTree {
public:
    explicit PowerSupplyTree(QString root) : m_root(std::move(root)) {}

    // root/name/uevent holding exactly the POWER_SUPPLY_ assignments of text (see assignments()),
    // plus root/name/<file> for each extra file. false when a file cannot be written.
    bool addSupply(const QString& name, const QByteArray& text,
                   const QMap<QString, QByteArray>& files = {}) const;
    // root/name/uevent holding text byte for byte.
    bool addRawSupply(const QString& name, const QByteArray& uevent,
                      const QMap<QString, QByteArray>& files = {}) const;

    // The POWER_SUPPLY_X=value assignments found in a pasted dump, one per line: whatever precedes
    // POWER_SUPPLY_ on a line (prompts, "> " quoting, "uevent:" grep prefixes, indentation, "## ")
    // is dropped, lines without an assignment are skipped.
    static QByteArray assignments(const QByteArray& text);
    // A real-world sample without its two header lines (source and case).
    static QByteArray readSample(const QString& path);

    QString root() const { return m_root; }

private:
    QString m_root;
};

} // namespace tessal::test
