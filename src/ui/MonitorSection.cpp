/*
 * Builds a collapsible card out of a header, a hairline, an optional chart and the handed-in
 * content, and keeps its expansion in step with the settings. Clicks, store notifications and new
 * states end in applyState(), which refreshes the header and the chart and calls showBody() when
 * the expansion has changed. Two flags drive this: m_expanded is the expansion wanted, m_bodyOpen
 * the one the body was last told to take. The body itself is opened and closed through its maximum
 * height and visibility.
 */
#include "ui/MonitorSection.h"

#include "base/Settings.h"
#include "ui/CardLayout.h"
#include "ui/CardSupport.h"
#include "ui/MenuHairline.h"
#include "ui/MonitorSectionHeader.h"
#include "ui/Sparkline.h"
#include "ui/Tokens.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tessal::ui {

using cardsupport::kHeaderPadH;

MonitorSection::MonitorSection(MonitorSectionState state, Settings& settings, QWidget* content,
                               QWidget* parent)
    : QWidget(parent), m_state(std::move(state)), m_settings(settings), m_content(content) {
    // Without a storage key nothing is read from the settings, and the expansion lives in this
    // card alone.
    m_expanded = m_state.storageKey.isEmpty()
                     ? m_state.defaultExpanded
                     : storedExpansion(m_settings, m_state.storageKey, m_state.defaultExpanded);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_header = new MonitorSectionHeader(this);
    outer->addWidget(m_header);
    connect(m_header, &QAbstractButton::clicked, this, &MonitorSection::toggle);

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_hairline = new MenuHairline(m_body);
    auto* hairlineBox = new QVBoxLayout;
    hairlineBox->setContentsMargins(static_cast<int>(kHeaderPadH), 0, static_cast<int>(kHeaderPadH), 0);
    hairlineBox->addWidget(m_hairline);
    body->addLayout(hairlineBox);

    m_stack = new QVBoxLayout;
    auto* stack = m_stack;
    stack->setContentsMargins(14, 4, 14, 14);
    stack->setSpacing(2);
    m_chartBox = new QWidget(m_body);
    m_chartBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* chartLayout = new QVBoxLayout(m_chartBox);
    chartLayout->setContentsMargins(0, 2, 0, 6);
    m_sparkline = new Sparkline({}, Palette::labelSecondary(), m_chartBox);
    m_sparkline->setFixedHeight(32);
    chartLayout->addWidget(m_sparkline);
    stack->addWidget(m_chartBox);
    if (m_content) {
        m_content->setParent(m_body);
        stack->addWidget(m_content);
    }
    body->addLayout(stack);
    outer->addWidget(m_body);

    // The body takes its first expansion directly and m_bodyOpen is matched to it, so the
    // applyState() call below sees no difference and starts no slide.
    m_bodyOpen = m_expanded;
    m_body->setVisible(m_expanded);
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (!m_state.storageKey.isEmpty() && key == m_state.storageKey) followStore();
    });
    applyState();
}

// The key and the default are put back after the copy, so a caller may leave both unset in the new
// state without detaching the card from its stored expansion.
void MonitorSection::setState(const MonitorSectionState& state) {
    const QString key = m_state.storageKey;
    const bool def = m_state.defaultExpanded;
    m_state = state;
    m_state.storageKey = key;
    m_state.defaultExpanded = def;
    applyState();
}

// If the store reports the change while setBool() is still running, followStore() has already
// updated the card and emitted expandedChanged. The comparison after the write then keeps the
// signal from going out twice.
void MonitorSection::toggle() {
    const bool next = !m_expanded;
    if (!m_state.storageKey.isEmpty()) m_settings.setBool(m_state.storageKey, next);
    if (m_expanded != next) {
        // No key, or the store did not take the value: the card still follows the click.
        m_expanded = next;
        applyState();
        Q_EMIT expandedChanged(m_expanded);
    }
}

// A notification for the value already shown ends here, without a repaint or a signal.
void MonitorSection::followStore() {
    const bool stored = storedExpansion(m_settings, m_state.storageKey, m_state.defaultExpanded);
    if (stored == m_expanded) return;
    m_expanded = stored;
    applyState();
    Q_EMIT expandedChanged(m_expanded);
}

void MonitorSection::applyState() {
    m_header->setContents(m_state.icon, m_state.title, m_state.summary, m_expanded);
    const bool chart = m_state.sparkline.has_value() && !m_state.sparkline->isEmpty();
    if (chart) m_sparkline->setValues(*m_state.sparkline);
    // isHidden() tells whether the box itself was hidden, even while the whole card is off screen,
    // where isVisible() would be false regardless. The two sides are equal exactly when the box
    // has to switch, for example hidden (true) with a chart to show (true).
    if (m_chartBox->isHidden() == chart) {
        m_chartBox->setVisible(chart);
        // A nested layout is not told when a child of a card that is not on screen shows or hides.
        m_stack->invalidate();
        m_body->layout()->invalidate();
        m_body->updateGeometry();
    }
    if (m_bodyOpen != m_expanded) {
        m_bodyOpen = m_expanded;
        showBody(m_expanded);
    }
    updateGeometry();
}

void MonitorSection::showBody(bool open) {
    // The slide starts from the height the body has now: a click that reverses a slide at 60 of
    // 120 pixels continues from 60 instead of jumping to an end.
    const int current = m_body->isHidden() ? 0 : std::min(m_body->height(), m_body->maximumHeight());
    if (m_slide) m_slide->stop(); // deletes it, without finished()
    // Off screen there is no slide. The maximum is lifted here because a slide stopped above may
    // have left a low one behind, and its finished handler will not run.
    if (!isVisible()) {
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
        m_body->setVisible(open);
        layout()->invalidate();
        return;
    }
    // The cap goes on before the body is shown, so an opening body begins at 0 and not at full
    // height. A closing body stays visible until the slide ends.
    m_body->setMaximumHeight(current);
    m_body->setVisible(true);
    m_slide = new QPropertyAnimation(m_body, "maximumHeight", this);
    m_slide->setDuration(150);
    m_slide->setEasingCurve(QEasingCurve::InOutQuad);
    m_slide->setStartValue(current);
    m_slide->setEndValue(open ? m_body->sizeHint().height() : 0);
    // The body is hidden before its cap is lifted, otherwise a closed body could spring back to
    // full height. After opening, lifting the cap lets the content grow past the height measured
    // at the start.
    connect(m_slide, &QPropertyAnimation::finished, this, [this, open] {
        m_body->setVisible(open);
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
        layout()->invalidate();
    });
    m_slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void MonitorSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Palette::card());
    p.setPen(QPen(Palette::border(), 0.5));
    // The inset is half the pen width, which keeps the whole 0.5 stroke inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
}

} // namespace tessal::ui
