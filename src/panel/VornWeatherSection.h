#pragma once

#include "panel/PanelViewState.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <optional>

namespace tessal {

class PanelLabel;
class VolkoDetailRow;
class VolkoMainRow;
class WeatherStore;

// What the weather section shows for the store's texts.
struct WeatherSectionState {
    PanelText title;                    // "Weather", callout, secondary
    PanelRow main;                      // the place or "Local", the summary emphasised
    std::optional<PanelRow> conditions; // "Conditions" and the detail, when there is one
    std::optional<PanelText> errorLine; // the error as it stands, caption-2, secondary
    PanelText refreshTitle;             // "Refresh weather", caption

    bool operator==(const WeatherSectionState&) const = default;

    static WeatherSectionState build(const QString& place, const QString& summary, const QString& detail,
                                     const std::optional<QString>& error);
};

// A button drawn as its title alone, in the accent colour, like a link.
class BorderlessButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit BorderlessButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The menu panel's weather block: the title, the place and summary row, the conditions row, the
// error line and the refresh button, all redrawn when the store changes. Every text from the store
// is shown as plain text. Each time it is shown it tells the store it appeared. Main thread only.
class VornWeatherSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 6;

    explicit VornWeatherSection(WeatherStore& weather, QWidget* parent = nullptr);

    const WeatherSectionState& state() const { return m_state; }
    PanelLabel* title() const { return m_title; }
    VolkoMainRow* mainRow() const { return m_main; }
    VolkoDetailRow* conditionsRow() const { return m_conditions; }
    PanelLabel* errorLine() const { return m_error; }
    BorderlessButton* refreshButton() const { return m_refresh; }

    // Applies the store's texts now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    WeatherStore& m_weather;
    WeatherSectionState m_state;
    PanelLabel* m_title;
    VolkoMainRow* m_main;
    VolkoDetailRow* m_conditions;
    PanelLabel* m_error;
    BorderlessButton* m_refresh;
};

} // namespace tessal
