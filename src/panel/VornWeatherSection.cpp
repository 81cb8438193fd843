/*
 * Shows the weather store's texts in the menu panel and passes the user's refresh request to the
 * store. The store's changed signal runs refresh(), which builds a WeatherSectionState and applies
 * it to widgets created once in the constructor, hiding the conditions row and the error line when
 * they have no text. Showing the section also calls the store's appeared().
 */
#include "panel/VornWeatherSection.h"

#include "panel/PanelLabel.h"
#include "panel/PanelStyle.h"
#include "panel/VolkoDetailRow.h"
#include "panel/VolkoMainRow.h"
#include "ui/Tokens.h"
#include "weather/WeatherStore.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace tessal {

WeatherSectionState WeatherSectionState::build(const QString& place, const QString& summary,
                                               const QString& detail, const std::optional<QString>& error) {
    WeatherSectionState s;
    s.title = PanelText{QStringLiteral("Weather"), TextRole::secondary, TextStyle::callout};
    s.main = PanelViewBuilder::mainRow(place.isEmpty() ? QStringLiteral("Local") : place, summary, true);
    if (!detail.isEmpty()) s.conditions = PanelViewBuilder::detailRow(QStringLiteral("Conditions"), detail);
    // An error that is set but empty counts as none, so no blank line takes up room.
    if (error && !error->isEmpty()) s.errorLine = PanelText{*error, TextRole::secondary, TextStyle::caption2};
    s.refreshTitle = PanelText{QStringLiteral("Refresh weather"), TextRole::primary, TextStyle::caption};
    return s;
}

BorderlessButton::BorderlessButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(PanelStyle::font(TextStyle::caption));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BorderlessButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up with 2 px to spare, so the title is not clipped: an advance of 80.3 gives 83.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
            static_cast<int>(std::ceil(metrics.height())) + 2};
}

void BorderlessButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    QColor color = ui::SystemColor::accent();
    // With no bezel or background, the paler text is the one sign of a press drawn here.
    if (isDown()) color.setAlphaF(0.6f);
    p.setPen(color);
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// The store is held by reference and must outlive the section.
VornWeatherSection::VornWeatherSection(WeatherStore& weather, QWidget* parent)
    : QWidget(parent), m_weather(weather), m_title(new PanelLabel(this)),
      m_main(new VolkoMainRow(QString(), QString(), true, this)),
      m_conditions(new VolkoDetailRow(QStringLiteral("Conditions"), QString(), this)),
      m_error(new PanelLabel(this)),
      m_refresh(new BorderlessButton(QStringLiteral("Refresh weather"), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(m_title);
    column->addWidget(m_main);
    column->addWidget(m_conditions);
    column->addWidget(m_error);
    column->addWidget(m_refresh, 0, Qt::AlignLeft);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_weather.refresh(); });
    connect(&m_weather, &WeatherStore::changed, this, &VornWeatherSection::refresh);
    // The signal covers later changes only, so the first texts are applied here.
    refresh();
}

void VornWeatherSection::refresh() {
    WeatherSectionState next = WeatherSectionState::build(m_weather.place(), m_weather.summary(),
                                                          m_weather.detail(), m_weather.error());
    m_title->applyText(next.title);
    m_main->apply(next.main);
    // Without conditions the row keeps its old text but is hidden; new text is applied before the
    // row is shown, so the old one does not reappear.
    if (next.conditions) m_conditions->apply(*next.conditions);
    m_conditions->setVisible(next.conditions.has_value());
    if (next.errorLine) m_error->applyText(*next.errorLine);
    m_error->setVisible(next.errorLine.has_value());
    // Moved last, since the lines above still read from next.
    m_state = std::move(next);
}

void VornWeatherSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown with the panel (not the window system's own re-show of a window already up).
    if (!event->spontaneous()) m_weather.appeared();
}

} // namespace tessal
