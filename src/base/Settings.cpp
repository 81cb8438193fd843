#include "base/Settings.h"

#include "base/AtomicFile.h"
#include "base/SmallFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace tessal {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "tessalvorn.settings")

constexpr auto kTypeField = QLatin1String("type");
// Far above what the settings ever hold; a larger file is not ours to load into memory.
constexpr qint64 kMaxFileBytes = 1 << 20;
// Damaged copies kept side by side: "<file>.corrupt", then "<file>.corrupt.1" and on.
constexpr int kMaxDamagedCopies = 1000;
constexpr auto kValueField = QLatin1String("value");

// Goes through typeName, so saving and loading share one spelling; a type missing from this list
// could be written but not read back.
std::optional<Settings::Type> typeFromName(const QString& name) {
    using T = Settings::Type;
    for (T t : {T::Bool, T::Int, T::Double, T::String, T::Date, T::StringList}) {
        if (Settings::typeName(t) == name) return t;
    }
    return std::nullopt;
}

// An integer exactly as written. QJsonValue keeps integers that fit in 64 bits exact; a value with
// a fraction, or out of range, is not an integer.
std::optional<qint64> jsonInteger(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    // toInteger returns its argument when the value is not a whole 64-bit number, so two different
    // defaults expose that: 2.5 gives 0 and 1, while 7 gives 7 twice and a real 0 gives 0 twice.
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    if (a != b) return std::nullopt;
    return a;
}

std::optional<double> jsonFinite(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

} // namespace

QString Settings::typeName(Type type) {
    switch (type) {
    case Type::Bool:
        return QStringLiteral("bool");
    case Type::Int:
        return QStringLiteral("int");
    case Type::Double:
        return QStringLiteral("double");
    case Type::String:
        return QStringLiteral("string");
    case Type::Date:
        return QStringLiteral("date");
    case Type::StringList:
        return QStringLiteral("stringList");
    }
    return {};
}

Settings::Settings(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(filePath),
      m_saveFailure(&lcSettings,
                    QStringLiteral("Cannot save the settings to ") + filePath + QStringLiteral(": "),
                    QStringLiteral(". The file keeps its earlier content; retrying with the next change."),
                    QStringLiteral("The settings can be saved to ") + filePath + QStringLiteral(" again.")) {
    std::lock_guard lock(m_mutex);
    loadLocked();
}

Settings::~Settings() = default;

QString Settings::defaultFilePath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tessalvorn/settings.json");
}

// Returns a copy, so the caller can use it after the lock is released and while another thread
// changes the map.
std::optional<Settings::Entry> Settings::entry(const QString& key) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

bool Settings::contains(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

std::optional<Settings::Type> Settings::type(const QString& key) const {
    const auto e = entry(key);
    if (!e) return std::nullopt;
    return e->type;
}

std::optional<QString> Settings::rawType(const QString& key) const {
    const auto t = type(key);
    if (!t) return std::nullopt;
    return typeName(*t);
}

QStringList Settings::keys() const {
    std::lock_guard lock(m_mutex);
    QStringList out = m_values.keys();
    out.sort();
    return out;
}

// Types must match exactly, here and in the getters below. Nothing is converted, so a key stored
// with setInt as 1 gives the default from both boolValue and doubleValue.
bool Settings::boolValue(const QString& key, bool def) const {
    const auto e = entry(key);
    return e && e->type == Type::Bool ? e->b : def;
}

qint64 Settings::intValue(const QString& key, qint64 def) const {
    const auto e = entry(key);
    return e && e->type == Type::Int ? e->i : def;
}

double Settings::doubleValue(const QString& key, double def) const {
    const auto e = entry(key);
    return e && e->type == Type::Double ? e->d : def;
}

QString Settings::stringValue(const QString& key, const QString& def) const {
    const auto e = entry(key);
    return e && e->type == Type::String ? e->s : def;
}

QStringList Settings::stringListValue(const QString& key, const QStringList& def) const {
    const auto e = entry(key);
    return e && e->type == Type::StringList ? e->list : def;
}

std::optional<double> Settings::dateValue(const QString& key) const {
    const auto e = entry(key);
    if (!e || e->type != Type::Date) return std::nullopt;
    return e->d;
}

void Settings::setBool(const QString& key, bool value) {
    store(key, Entry{.type = Type::Bool, .b = value});
}

void Settings::setInt(const QString& key, qint64 value) {
    store(key, Entry{.type = Type::Int, .i = value});
}

void Settings::setDouble(const QString& key, double value) {
    // JSON has no form for NaN or infinity, so such a value could not be read back; the earlier
    // value stays.
    if (!std::isfinite(value)) {
        qCWarning(lcSettings) << "ignoring a non-finite value for" << key;
        return;
    }
    store(key, Entry{.type = Type::Double, .d = value});
}

void Settings::setString(const QString& key, const QString& value) {
    store(key, Entry{.type = Type::String, .s = value});
}

void Settings::setStringList(const QString& key, const QStringList& value) {
    store(key, Entry{.type = Type::StringList, .list = value});
}

void Settings::setDate(const QString& key, double wallSeconds) {
    if (!std::isfinite(wallSeconds)) {
        qCWarning(lcSettings) << "ignoring a non-finite date for" << key;
        return;
    }
    store(key, Entry{.type = Type::Date, .d = wallSeconds});
}

void Settings::store(const QString& key, Entry e) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.constFind(key);
        if (it != m_values.constEnd() && *it == e) return;
        m_values.insert(key, std::move(e));
        saveLocked();
    }
    // Emitted with the lock released, so a directly connected slot can call the getters, which
    // take m_mutex again. It is sent even when the save failed: the new value then lives only in
    // memory until a later save succeeds.
    Q_EMIT changed(key);
}

void Settings::remove(const QString& key) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_values.remove(key)) return;
        saveLocked();
    }
    Q_EMIT changed(key);
}

// Emits no changed signal. A value that could not be saved earlier is lost, since the map is
// emptied and refilled from the file.
void Settings::reload() {
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void Settings::loadLocked() {
    m_values.clear();
    m_keepDamagedFile = false;

    // Whatever stands at the path is judged before a byte is read: a FIFO would block the open,
    // a link would read (and later replace) someone else's file, a device has no end.
    RegularFile opened = RegularFile::open(m_filePath, O_RDONLY);
    if (opened.missing()) return;
    if (!opened.isOpen()) {
        qCWarning(lcSettings).noquote()
            << "damaged settings file" << m_filePath << "cannot be read:" << opened.errorString();
        m_keepDamagedFile = true;
        return;
    }
    QFile file;
    if (!file.open(opened.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        qCWarning(lcSettings) << "cannot read" << m_filePath << file.errorString();
        m_keepDamagedFile = true;
        return;
    }
    // One byte more than allowed tells an oversized file, whatever size it claims.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcSettings) << "cannot read" << m_filePath << file.errorString();
        m_keepDamagedFile = true;
        return;
    }
    if (bytes.size() > kMaxFileBytes) {
        qCWarning(lcSettings) << "damaged settings file" << m_filePath << "is larger than" << kMaxFileBytes
                              << "bytes";
        m_keepDamagedFile = true;
        return;
    }
    if (bytes.trimmed().isEmpty()) return;

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcSettings) << "damaged settings file" << m_filePath << error.errorString();
        m_keepDamagedFile = true;
        return;
    }

    const QJsonObject root = doc.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (auto parsed = parseEntry(it.value())) {
            m_values.insert(it.key(), std::move(*parsed));
        } else {
            qCWarning(lcSettings) << "skipping unreadable setting" << it.key();
            m_keepDamagedFile = true;
        }
    }
}

// Checks one stored item, such as {"type": "int", "value": 20}, against its declared type. An item
// that is not an object, has no known type name or holds a value of another kind gives nullopt.
std::optional<Settings::Entry> Settings::parseEntry(const QJsonValue& stored) {
    const QJsonObject item = stored.toObject();
    const QJsonValue value = item.value(kValueField);
    const auto type = typeFromName(item.value(kTypeField).toString());
    if (!type) return std::nullopt;
    switch (*type) {
    case Type::Bool:
        if (!value.isBool()) return std::nullopt;
        return Entry{.type = *type, .b = value.toBool()};
    case Type::Int: {
        const auto i = jsonInteger(value);
        if (!i) return std::nullopt;
        return Entry{.type = *type, .i = *i};
    }
    case Type::Double:
    case Type::Date: {
        // A whole number is accepted too, since 1.0 may stand in the file as 1.
        const auto d = jsonFinite(value);
        if (!d) return std::nullopt;
        return Entry{.type = *type, .d = *d};
    }
    case Type::String:
        if (!value.isString()) return std::nullopt;
        return Entry{.type = *type, .s = value.toString()};
    case Type::StringList: {
        if (!value.isArray()) return std::nullopt;
        QStringList list;
        for (const QJsonValue& element : value.toArray()) {
            // One element of another kind refuses the whole list, rather than giving a shortened
            // one.
            if (!element.isString()) return std::nullopt;
            list << element.toString();
        }
        return Entry{.type = *type, .list = list};
    }
    }
    return std::nullopt;
}

QString Settings::moveDamagedFileAside() const {
    // Each damaged file gets a name of its own; an earlier copy is never replaced (rename does
    // not overwrite an existing file).
    const QString base = m_filePath + QStringLiteral(".corrupt");
    const QByteArray from = QFile::encodeName(m_filePath);
    for (int n = 0; n < kMaxDamagedCopies; ++n) {
        const QString aside = n == 0 ? base : base + QLatin1Char('.') + QString::number(n);
        const QByteArray to = QFile::encodeName(aside);
        // Whatever the damaged thing is (a file, a link, a FIFO, a folder), it moves as it is.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return {};
        // A file system without no-replace renames: look first.
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0) continue;
        return ::rename(from.constData(), to.constData()) == 0 ? aside : QString();
    }
    return {};
}

bool Settings::saveLocked() {
    const QFileInfo info(m_filePath);
    QDir().mkpath(info.absolutePath());

    if (m_keepDamagedFile) {
        // Keep what could not be read; the new file replaces it only once it is safe elsewhere.
        struct stat st {};
        if (::lstat(QFile::encodeName(m_filePath).constData(), &st) == 0) {
            const QString aside = moveDamagedFileAside();
            if (aside.isEmpty()) {
                m_saveFailure.failed(QStringLiteral("the damaged file there cannot be moved aside"));
                return false;
            }
            qCWarning(lcSettings) << "damaged settings file kept as" << aside;
        }
        m_keepDamagedFile = false;
    }

    QJsonObject root;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        const Entry& e = it.value();
        QJsonValue value;
        switch (e.type) {
        case Type::Bool:
            value = e.b;
            break;
        case Type::Int:
            value = e.i;
            break;
        case Type::Double:
        case Type::Date:
            value = e.d;
            break;
        case Type::String:
            value = e.s;
            break;
        case Type::StringList:
            value = QJsonArray::fromStringList(e.list);
            break;
        }
        root.insert(it.key(), QJsonObject{{kTypeField, typeName(e.type)}, {kValueField, value}});
    }

    // A failed write (a full disk) leaves the file as it was and is said once until saving works
    // again; the values stay in memory and go out with the next change.
    QString error;
    if (!writeFileAtomically(m_filePath, QJsonDocument(root).toJson(QJsonDocument::Indented), &error)) {
        m_saveFailure.failed(error);
        return false;
    }
    m_saveFailure.succeeded();
    return true;
}

} // namespace tessal
