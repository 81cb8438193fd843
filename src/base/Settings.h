#pragma once

#include "base/FailureEpisode.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace tessal {

// The per-user settings: one JSON file in the XDG config folder, written whole and atomically on
// every change. Every value keeps its type ({"key": {"type": "int", "value": 5}}), so an integer,
// a double and a date stay apart across restarts and a value read as another type gives the
// caller's default instead of a converted guess.
//
// Reads and writes are safe from any thread. changed() is emitted on the writing thread, after the
// lock is released, and only when a key's value or type really changed.
//
// A file that cannot be read or parsed, is larger than 1 MiB or is not a regular file at all (a
// symbolic link, a FIFO, a folder, a device: never followed, never waited on), loads as empty
// (entries that make no sense are skipped) and is left untouched until the first write, which
// first moves it aside to "<file>.corrupt" ("<file>.corrupt.1", ".2", … when earlier damaged
// copies are there).
//
// A save that fails (a full disk) leaves the file as it was; that is said once in the log, and
// once more when saving works again.
class Settings final : public QObject {
    Q_OBJECT
public:
    enum class Type { Bool, Int, Double, String, Date, StringList };

    explicit Settings(const QString& filePath, QObject* parent = nullptr);
    ~Settings() override;

    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    std::optional<Type> type(const QString& key) const;
    // The type's name as the file spells it ("bool", "int", "double", "string", "date", "stringList").
    std::optional<QString> rawType(const QString& key) const;
    QStringList keys() const;

    // A key that is absent or holds another type reads as def.
    bool boolValue(const QString& key, bool def = false) const;
    qint64 intValue(const QString& key, qint64 def = 0) const;
    double doubleValue(const QString& key, double def = 0.0) const;
    QString stringValue(const QString& key, const QString& def = {}) const;
    QStringList stringListValue(const QString& key, const QStringList& def = {}) const;
    // Wall-clock seconds since the Unix epoch; nothing when absent or of another type.
    std::optional<double> dateValue(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    // Not-a-number and infinities cannot be stored in JSON: such a write is ignored.
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setDate(const QString& key, double wallSeconds);
    void remove(const QString& key);

    // Re-reads the file, as a restart would. Emits nothing.
    void reload();

    static QString typeName(Type type);

Q_SIGNALS:
    void changed(const QString& key);

private:
    // One stored value; only the field of its type is used, the others keep their defaults.
    struct Entry {
        Type type = Type::Bool;
        bool b = false;
        qint64 i = 0;
        double d = 0.0; // doubles and dates
        QString s{};
        QStringList list{};
        bool operator==(const Entry& other) const = default;
    };

    static std::optional<Entry> parseEntry(const QJsonValue& stored);
    void store(const QString& key, Entry entry);
    std::optional<Entry> entry(const QString& key) const;
    void loadLocked();
    bool saveLocked();
    // Renames the file to the first free damaged-copy name; that name, or empty on failure.
    QString moveDamagedFileAside() const;

    const QString m_filePath;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_values;
    // The file on disk could not be read as a whole: move it aside before replacing it.
    bool m_keepDamagedFile = false;
    FailureEpisode m_saveFailure;
};

} // namespace tessal
