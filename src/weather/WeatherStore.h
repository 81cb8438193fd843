#pragma once

#include "net/HttpRequest.h"
#include "platform/LocationSource.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace tessal {

class Clock;
class HttpClient;
class HttpResult;

// The current conditions of one forecast reply; a member the reply lacks, holds in an unusable form
// or holds outside what the Earth's weather can be (-100 to 70 °C, 0 to 100 %, 0 to 500 km/h) is
// none.
struct WeatherReading {
    std::optional<double> tempC;
    std::optional<qint64> humidity;
    std::optional<double> windKmh;
    std::optional<qint64> code;

    bool operator==(const WeatherReading&) const = default;
};

// The local weather behind the menu panel's weather section: one location fix of about a
// kilometre, one forecast request to Open-Meteo for it, a few published texts. Nothing is stored
// and nothing runs on a timer; a fix is asked for by start() (at launch), appeared() (when the
// section shows), when the location service grants access, and by refresh().
//
// Only the newest forecast request counts: a new fix cancels the one still running, so a slow old
// reply can never overwrite a newer one. The coordinates leave the machine rounded to two decimals
// (about a kilometre). No place name is looked up (the desktop has no local geocoder), so place
// stays empty. Main thread only.
class WeatherStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString place READ place NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
public:
    // A fix at most once per this many seconds from refresh().
    static constexpr double kRefreshGuardSec = 8;
    // appeared() asks again only when the last good reply is older than this.
    static constexpr double kFreshReplySec = 5 * 60;
    static constexpr qint64 kMaxReplyBytes = qint64{64} * 1024;

    struct Deps {
        platform::LocationSource* location = nullptr;
        HttpClient* http = nullptr;
        Clock* clock = nullptr;
        // Scheme, host and port of the forecast service; the path and query are added.
        QUrl service;
        HttpLimits limits = defaultLimits();
    };

    explicit WeatherStore(Deps deps, QObject* parent = nullptr);
    ~WeatherStore() override;

    // https://<the build's Open-Meteo host>
    static QUrl defaultService();
    // A minute for connecting and for the whole exchange, a small body.
    static HttpLimits defaultLimits();

    QString summary() const { return m_summary; }
    QString detail() const { return m_detail; }
    QString place() const { return m_place; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    const WeatherReading& reading() const { return m_reading; }
    // Wall-clock time of the last good reply.
    std::optional<double> lastUpdated() const { return m_lastUpdated; }
    // Monotonic time the last fix arrived; 0: never.
    double lastFetch() const { return m_lastFetch; }

    // Acts on the location status: asks for a fix, asks for access, or shows the denied or the
    // unavailable texts.
    void start();
    // start(), unless a fix arrived within the refresh guard or a good reply is still fresh: each
    // opening of the panel does not cost a fix and a request.
    void appeared();
    // One fix when more than kRefreshGuardSec have passed since the last one arrived (or none has).
    // Without access (not asked, refused, or no location service) it asks the location source
    // for access again.
    void refresh();

    // The parts of the exchange, for tests.
    static QString weatherLabel(qint64 code);
    // Rounded to two decimals, then the shortest text that reads back as that value; a whole
    // number keeps ".0". None for a value that is not a finite number.
    static std::optional<QString> coordinateText(double degrees);
    static std::optional<QList<std::pair<QString, QString>>> queryItems(double latitude, double longitude);
    static std::optional<QUrl> forecastUrl(const QUrl& service, double latitude, double longitude);
    // None when the body is not a JSON object with an object "current".
    static std::optional<WeatherReading> parseReply(const QByteArray& body);
    static QString summaryText(const WeatherReading& reading);
    static QString detailText(const WeatherReading& reading);

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    void onStatusChanged(platform::LocationStatus status);
    void onFix(double latitude, double longitude);
    void onFixFailed(const QString& text);
    void fetchWeather(double latitude, double longitude);
    void handleReply(const HttpResult& result);
    void showDenied(const QString& errorText);
    void showUnavailable();
    void showFailure(const QString& summary, const QString& errorText);
    void requestFix();

    void setSummary(const QString& text);
    void setDetail(const QString& text);
    void setPlace(const QString& text);
    void setError(const std::optional<QString>& text);
    void publish();

    Deps m_deps;
    QString m_summary;
    QString m_detail;
    QString m_place;
    std::optional<QString> m_error;
    WeatherReading m_reading;
    std::optional<double> m_lastUpdated;
    double m_lastFetch = 0;
    double m_lastGoodReply = 0; // monotonic; 0: never
    bool m_dirty = false;
    // The context of the request in flight; deleting it cancels the request.
    QPointer<QObject> m_pending;
};

} // namespace tessal
