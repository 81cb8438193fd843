/*
 * Turns location fixes into weather texts. A fix starts a request, the reply is parsed and its
 * measurements checked against plausible ranges, and the summary and detail are made from what
 * remains. Setters mark the store dirty when a value really changes, and publish then emits
 * changed once for the batch, so they must be called before it. Failures pass through the same
 * setters and replace the texts of an earlier reply. Two monotonic times keep requests from
 * following each other too closely.
 */
#include "weather/WeatherStore.h"

#include "base/Clock.h"
#include "base/Format.h"
#include "net/HttpClient.h"
#include "net/HttpResult.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrlQuery>

#include <charconv>
#include <cmath>

namespace tessal {
namespace {

using platform::LocationStatus;

const QString kLocating = QStringLiteral("Locating…");
const QString kLocationOff = QStringLiteral("Location off");
const QString kAllowHint = QStringLiteral("Allow location for local weather");
const QString kDeniedAtStart = QStringLiteral("Location denied — enable in your desktop's privacy settings");
const QString kDenied = QStringLiteral("Location denied");
const QString kUnavailable = QStringLiteral("Weather unavailable");
const QString kWeatherError = QStringLiteral("Weather error");
const QString kSeparator = QStringLiteral(" · ");

// A double read as an integer: exactly when it is one, else truncated toward zero; none outside
// the 64-bit range (and for anything that is not a number).
std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // The check below is a negated whole, so a NaN fails it too. It has to come before the cast,
    // since casting a double outside the range is undefined behaviour.
    const double d = std::trunc(value.toDouble());
    // 2^63 is exact as a double; every double below it converts.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> doubleOf(const QJsonValue& value) {
    // Without this test a missing value would read as 0, and a reply without a temperature would
    // show 0°C.
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

// What the Earth's weather can be, bounds included. A reading outside is a broken reply, not
// weather, and counts as missing.
template <typename T> struct Range {
    T low;
    T high;
};
constexpr Range<double> kTempRangeC{-100, 70};
constexpr Range<qint64> kHumidityRange{0, 100};
constexpr Range<double> kWindRangeKmh{0, 500};

template <typename T> std::optional<T> within(std::optional<T> value, Range<T> range) {
    if (value && *value >= range.low && *value <= range.high) return value; // NaN falls out too
    return std::nullopt;
}

// "%.0f", without the sign of a value that rounds to zero ("-0" reads as a glitch).
QString wholeNumber(double value) {
    // -0.4 is formatted as "-0" and becomes "0"; -0.6 gives "-1" and is left alone.
    QString text = formatFixed(value, 0);
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

} // namespace

WeatherStore::WeatherStore(Deps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_summary(kLocating) {
    Q_ASSERT(m_deps.location && m_deps.http && m_deps.clock);
    connect(m_deps.location, &platform::LocationSource::statusChanged, this, &WeatherStore::onStatusChanged);
    connect(m_deps.location, &platform::LocationSource::fixed, this, &WeatherStore::onFix);
    connect(m_deps.location, &platform::LocationSource::failed, this, &WeatherStore::onFixFailed);
}

WeatherStore::~WeatherStore() = default;

QUrl WeatherStore::defaultService() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral(TESSAL_OPEN_METEO_HOST));
    return url;
}

HttpLimits WeatherStore::defaultLimits() {
    using namespace std::chrono_literals;
    return HttpLimits(60s, 60s, kMaxReplyBytes);
}

void WeatherStore::start() {
    switch (m_deps.location->status()) {
    case LocationStatus::authorized:
        requestFix();
        return;
    case LocationStatus::notDetermined:
        m_deps.location->requestAuthorization();
        return;
    case LocationStatus::denied:
        showDenied(kDeniedAtStart);
        return;
    case LocationStatus::unavailable:
        showUnavailable();
        return;
    }
}

void WeatherStore::appeared() {
    if (m_deps.location->status() == LocationStatus::authorized) {
        const double now = m_deps.clock->monotonic();
        // A time of 0 or less counts as never, and its guard is skipped. The first guard runs from
        // the last fix, whether or not its request worked; the second from the last readable
        // reply.
        if (m_lastFetch > 0 && now - m_lastFetch <= kRefreshGuardSec) return;
        if (m_lastGoodReply > 0 && now - m_lastGoodReply < kFreshReplySec) return;
    }
    start();
}

void WeatherStore::refresh() {
    // Without access, ask again: the user may have granted it in the desktop's settings since, or
    // the location service may have started.
    if (m_deps.location->status() != LocationStatus::authorized) {
        m_deps.location->requestAuthorization();
        return;
    }
    // The age of the last good reply is not looked at, so an explicit refresh can fetch again even
    // when appeared would hold back.
    if (m_lastFetch > 0 && m_deps.clock->monotonic() - m_lastFetch <= kRefreshGuardSec) return;
    requestFix();
}

void WeatherStore::requestFix() {
    m_deps.location->requestFix();
}

void WeatherStore::onStatusChanged(LocationStatus status) {
    switch (status) {
    case LocationStatus::authorized:
        requestFix();
        return;
    case LocationStatus::notDetermined:
        return;
    case LocationStatus::denied:
        showDenied(kDenied);
        return;
    case LocationStatus::unavailable:
        showUnavailable();
        return;
    }
}

void WeatherStore::onFix(double latitude, double longitude) {
    // Stamped before the request is sent, so a request that fails still counts for the refresh
    // guard.
    m_lastFetch = m_deps.clock->monotonic();
    fetchWeather(latitude, longitude);
    // No geocoder: an earlier place never outlives a new fix.
    setPlace(QString());
    publish();
}

void WeatherStore::onFixFailed(const QString& text) {
    showFailure(kUnavailable, text);
}

void WeatherStore::showDenied(const QString& errorText) {
    // The humidity and wind of an earlier reply no longer describe anything shown.
    setError(errorText);
    setSummary(kLocationOff);
    setDetail(kAllowHint);
    publish();
}

// No location service answers: not the user's doing, so not the denied texts.
void WeatherStore::showUnavailable() {
    const QString reason = m_deps.location->unavailableReason();
    showFailure(kUnavailable,
                reason.isEmpty() ? QStringLiteral("No location service is available.") : reason);
}

void WeatherStore::showFailure(const QString& summary, const QString& errorText) {
    // Just the texts change: m_reading, m_lastUpdated and m_lastGoodReply still describe the last
    // good reply.
    setError(errorText);
    setSummary(summary);
    setDetail(QString());
    publish();
}

// 13.404954 becomes 13.40, then 13.4 and the text "13.4"; 10 becomes "10" and gets ".0". A NaN or
// infinite coordinate gives nothing.
std::optional<QString> WeatherStore::coordinateText(double degrees) {
    if (!std::isfinite(degrees)) return std::nullopt;
    // Decimal rounding of the exact value, then the shortest text of the rounded double.
    double rounded = formatFixed(degrees, 2).toDouble();
    // -0.004 rounds to -0.0, which equals 0, and the assignment drops its sign.
    if (rounded == 0) rounded = 0; // no "-0.0"
    char buffer[64];
    // to_chars ignores the locale, so the decimal separator is a point, and the fixed format rules
    // out an exponent. A finite but huge value such as 1e300 does not fit the buffer and ends as
    // nothing in the check below.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
    if (ec != std::errc()) return std::nullopt;
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

std::optional<QList<std::pair<QString, QString>>> WeatherStore::queryItems(double latitude,
                                                                           double longitude) {
    const std::optional<QString> lat = coordinateText(latitude);
    const std::optional<QString> lon = coordinateText(longitude);
    if (!lat || !lon) return std::nullopt;
    // parseReply reads the four names asked for under "current", and kWindRangeKmh and the text in
    // detailText count on km/h, so a change here has to be made there too.
    return QList<std::pair<QString, QString>>{
        {QStringLiteral("latitude"), *lat},
        {QStringLiteral("longitude"), *lon},
        {QStringLiteral("current"),
         QStringLiteral("temperature_2m,relative_humidity_2m,weather_code,wind_speed_10m")},
        {QStringLiteral("timezone"), QStringLiteral("auto")},
        {QStringLiteral("wind_speed_unit"), QStringLiteral("kmh")},
    };
}

std::optional<QUrl> WeatherStore::forecastUrl(const QUrl& service, double latitude, double longitude) {
    const auto items = queryItems(latitude, longitude);
    if (!items || !service.isValid() || service.host().isEmpty()) return std::nullopt;
    QUrl url = service;
    // This replaces a path the service address may have, as setQuery does with its query: a prefix
    // such as "/x" is lost.
    url.setPath(QStringLiteral("/v1/forecast"));
    QUrlQuery query;
    query.setQueryItems(*items);
    url.setQuery(query);
    return url;
}

void WeatherStore::fetchWeather(double latitude, double longitude) {
    const std::optional<QUrl> url = forecastUrl(m_deps.service, latitude, longitude);
    if (!url) return;
    // A newer fix supersedes the request in flight: cancel it, so its reply never lands.
    delete m_pending;
    auto* context = new QObject(this);
    m_pending = context;
    m_deps.http->send(HttpRequest(HttpMethod::Get, *url, m_deps.limits), context,
                      [this, context](const HttpResult& result) {
                          context->deleteLater();
                          // m_pending must not keep pointing at a context on its way out, or the
                          // next fix would delete it a second time. The comparison leaves a newer
                          // request's context alone.
                          if (m_pending == context) m_pending = nullptr;
                          handleReply(result);
                      });
}

std::optional<WeatherReading> WeatherStore::parseReply(const QByteArray& body) {
    // A body cut short does not parse, so a reply that was not whole is never read.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue current = doc.object().value(QLatin1String("current"));
    if (!current.isObject()) return std::nullopt;
    const QJsonObject c = current.toObject();
    WeatherReading r;
    // Each reading is judged by itself: with a temperature of 21.4 and a humidity of 130, the
    // first is kept and the second is missing. An empty "current" object still gives a reading,
    // one with nothing in it.
    r.tempC = within(doubleOf(c.value(QLatin1String("temperature_2m"))), kTempRangeC);
    r.humidity = within(integerOf(c.value(QLatin1String("relative_humidity_2m"))), kHumidityRange);
    r.windKmh = within(doubleOf(c.value(QLatin1String("wind_speed_10m"))), kWindRangeKmh);
    r.code = integerOf(c.value(QLatin1String("weather_code")));
    return r;
}

QString WeatherStore::weatherLabel(qint64 code) {
    switch (code) {
    case 0:
        return QStringLiteral("Clear");
    case 1:
    case 2:
        return QStringLiteral("Partly cloudy");
    case 3:
        return QStringLiteral("Overcast");
    case 45:
    case 48:
        return QStringLiteral("Fog");
    case 51:
    case 53:
    case 55:
        return QStringLiteral("Drizzle");
    case 61:
    case 63:
    case 65:
        return QStringLiteral("Rain");
    case 71:
    case 73:
    case 75:
    case 77:
        return QStringLiteral("Snow");
    case 80:
    case 81:
    case 82:
        return QStringLiteral("Showers");
    case 95:
    case 96:
    case 99:
        return QStringLiteral("Thunderstorm");
    default:
        return QStringLiteral("Local weather");
    }
}

QString WeatherStore::summaryText(const WeatherReading& reading) {
    // A missing code becomes -1, which weatherLabel does not list. 21.6 with code 3 gives "22°C ·
    // Overcast", code 3 without a temperature gives "Overcast", and neither gives "Local weather".
    const QString label = weatherLabel(reading.code.value_or(-1));
    if (!reading.tempC) return label;
    return wholeNumber(*reading.tempC) + QStringLiteral("°C") + kSeparator + label;
}

QString WeatherStore::detailText(const WeatherReading& reading) {
    QStringList parts;
    // The test is for presence, so a humidity of 0 is shown. 40 and 12.3 give "Humidity 40% · Wind
    // 12 km/h"; with both missing the join gives an empty string.
    if (reading.humidity) parts.append(QStringLiteral("Humidity %1%").arg(*reading.humidity));
    if (reading.windKmh) parts.append(QStringLiteral("Wind %1 km/h").arg(wholeNumber(*reading.windKmh)));
    return parts.join(kSeparator);
}

void WeatherStore::handleReply(const HttpResult& result) {
    if (!result.isResponse()) {
        showFailure(kWeatherError, result.error().text);
        return;
    }
    const HttpResponse& response = result.response();
    // The status is not looked at: a reply that holds the current conditions is used.
    const std::optional<WeatherReading> reading = parseReply(response.body);
    // The status matters just for the wording: an unreadable 200 is called unreadable, an
    // unreadable 503 is reported by its number.
    if (!reading) {
        showFailure(
            kWeatherError,
            response.status >= 200 && response.status < 300
                ? QStringLiteral("The weather service sent a reply that could not be read.")
                : QStringLiteral("The weather service answered with HTTP status %1.").arg(response.status));
        return;
    }
    // Compared as readings, not texts: 21.4 after 21.3 shows the same 21°C but still emits
    // changed.
    if (m_reading != *reading) {
        m_reading = *reading;
        m_dirty = true;
    }
    setError(std::nullopt);
    m_lastUpdated = m_deps.clock->wall();
    // Taken from the monotonic clock because appeared measures an age with it, which a change of
    // the wall clock must not disturb.
    m_lastGoodReply = m_deps.clock->monotonic();
    setSummary(summaryText(*reading));
    setDetail(detailText(*reading));
    publish();
}

void WeatherStore::setSummary(const QString& text) {
    if (text == m_summary) return;
    m_summary = text;
    m_dirty = true;
}

void WeatherStore::setDetail(const QString& text) {
    if (text == m_detail) return;
    m_detail = text;
    m_dirty = true;
}

void WeatherStore::setPlace(const QString& text) {
    if (text == m_place) return;
    m_place = text;
    m_dirty = true;
}

void WeatherStore::setError(const std::optional<QString>& text) {
    if (text == m_error) return;
    m_error = text;
    m_dirty = true;
}

void WeatherStore::publish() {
    if (!m_dirty) return;
    // Cleared before the signal: a slot that leads to another setter marks the store dirty anew,
    // and that mark must survive.
    m_dirty = false;
    Q_EMIT changed();
}

} // namespace tessal
