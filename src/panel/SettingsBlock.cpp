/*
 * Builds the settings column once, then moves data both ways through it. apply() copies a state
 * into m_state and brings the widgets in line with it, without reporting that as a user's change.
 * User input goes out through the block's signals, and the slider also writes its value back into
 * m_state. setExpanded() animates the maximum height; the finished handler connected in the
 * constructor then hides the block or just lifts the limit.
 */
#include "panel/SettingsBlock.h"

#include "panel/BorderedButton.h"
#include "panel/PanelLabel.h"
#include "panel/SegmentButton.h"
#include "panel/SettingsPaint.h"
#include "panel/ToggleRow.h"
#include "ui/Theme.h"
#include "ui/Tokens.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tessal {

using namespace settingspaint;

namespace {

// The picker's rounded trough behind its segments.
class PickerFrame final : public QWidget {
public:
    explicit PickerFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Inset by half a pixel so that the 1 px outline, centred on the path, stays inside the
        // widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(path, white(0.07f));
        p.setPen(QPen(white(0.10f), 1));
        p.drawPath(path);
    }
};

} // namespace

SettingsBlock::SettingsBlock(QWidget* parent)
    : QWidget(parent), m_caption(new PanelLabel(this)), m_picker(new PickerFrame(this)),
      m_modeGroup(new QButtonGroup(this)), m_batteryIcon(new ToggleRow(this)),
      m_launchAtLogin(new ToggleRow(this)), m_drainAlerts(new ToggleRow(this)),
      m_criticalLabel(new PanelLabel(this)), m_slider(new QSlider(Qt::Horizontal, this)),
      m_updates(new BorderedButton(QString(), this)), m_website(new BorderedButton(QString(), this)),
      m_version(new PanelLabel(this)), m_animation(new QPropertyAnimation(this, "maximumHeight", this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kTopPadding, 0, kBottomPadding);
    column->setSpacing(kSpacing);

    m_caption->applyText({QString(), TextRole::secondary, TextStyle::caption, false});
    column->addWidget(m_caption);

    auto* pickerRow = new QHBoxLayout(m_picker);
    pickerRow->setContentsMargins(2, 2, 2, 2);
    pickerRow->setSpacing(2);
    m_modeGroup->setExclusive(true);
    column->addWidget(m_picker);

    column->addWidget(m_batteryIcon);
    column->addWidget(m_launchAtLogin);
    column->addWidget(m_drainAlerts);

    auto* critical = new QVBoxLayout;
    critical->setContentsMargins(0, 0, 0, 0);
    critical->setSpacing(4);
    m_criticalLabel->applyText({QString(), TextRole::primary, TextStyle::callout, false});
    critical->addWidget(m_criticalLabel);
    m_slider->setFocusPolicy(Qt::StrongFocus);
    // Set before valueChanged is connected, so a value pulled into the range reports nothing.
    m_slider->setRange(kCriticalBatteryPercentMin, kCriticalBatteryPercentMax);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(5);
    m_slider->setTracking(true);
    // A thin track, the filled part in the accent colour, a round knob.
    ui::styleThinSlider(m_slider, ui::SystemColor::accent());
    critical->addWidget(m_slider);
    column->addLayout(critical);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addWidget(m_updates, 0, Qt::AlignVCenter);
    buttons->addWidget(m_website, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_version->applyText({QString(), TextRole::secondary, TextStyle::caption2, false});
    column->addWidget(m_version);

    connect(m_batteryIcon, &ToggleRow::toggledByUser, this, &SettingsBlock::batteryIconToggled);
    connect(m_launchAtLogin, &ToggleRow::toggledByUser, this, &SettingsBlock::launchAtLoginToggled);
    connect(m_drainAlerts, &ToggleRow::toggledByUser, this, &SettingsBlock::drainAlertsToggled);
    connect(m_updates, &QAbstractButton::clicked, this, &SettingsBlock::updatesClicked);
    connect(m_website, &QAbstractButton::clicked, this, &SettingsBlock::websiteClicked);
    // idClicked comes from a click, not from setChecked(). The id is the segment's index in
    // m_state.options, as given in rebuildSegments().
    connect(m_modeGroup, &QButtonGroup::idClicked, this, [this](int index) {
        if (index < 0 || index >= m_state.options.size()) return;
        Q_EMIT displayModeChosen(m_state.options.at(index).mode);
    });
    // Only a move of the slider reaches here: apply() sets its value with the signals blocked, so
    // the value it first appears with applies nothing.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // m_state follows the slider so that state() stays current and the next apply() compares
        // with the text now shown: the same text leaves the label alone.
        m_state.criticalValue = value;
        m_state.criticalText.text = PanelViewBuilder::criticalText(value);
        m_criticalLabel->setText(m_state.criticalText.text);
        m_slider->setAccessibleName(m_state.criticalText.text);
        Q_EMIT criticalPercentChanged(value);
    });

    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Stopping the animation partway does not emit finished, so this runs only at the end. A
    // collapsed block is hidden before its limit is lifted, or it could spring back to full
    // height.
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        if (m_expanded) {
            setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            hide();
            setMaximumHeight(QWIDGETSIZE_MAX);
        }
    });

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    hide();
}

SettingsBlock::~SettingsBlock() {
    // The animation is a child and outlives this body, so it is stopped while the block it resizes
    // is still whole.
    m_animation->stop();
}

// Needs m_state to hold the new options already. Deleting a button also takes it out of the
// layout. New ids count from 0 in step with the options, so three options give 0, 1 and 2. The new
// segments start unchecked; apply() checks the selected one.
void SettingsBlock::rebuildSegments() {
    for (SegmentButton* b : std::as_const(m_segments)) {
        m_modeGroup->removeButton(b);
        delete b;
    }
    m_segments.clear();
    auto* row = static_cast<QHBoxLayout*>(m_picker->layout());
    for (qsizetype i = 0; i < m_state.options.size(); ++i) {
        auto* b = new SegmentButton(m_state.options.at(i).title, m_picker);
        m_modeGroup->addButton(b, static_cast<int>(i));
        row->addWidget(b, 1);
        m_segments.append(b);
    }
}

void SettingsBlock::apply(const SettingsBlockState& state) {
    const bool first = !m_applied;
    m_applied = true;
    // The old state is kept for the comparisons below, and m_state is replaced before
    // rebuildSegments() reads it. The first call does not rely on the comparisons, as a default
    // state could equal the one given.
    const SettingsBlockState old = m_state;
    m_state = state;

    if (first || !(old.caption == state.caption)) {
        m_caption->applyText(state.caption);
        // The picker reads as the choice the caption names.
        m_picker->setAccessibleName(state.caption.text);
    }
    if (first || old.options != state.options) rebuildSegments();
    // An index out of range leaves the segments as they are, which after a rebuild means none
    // checked. Otherwise the exclusive group unchecks the previous segment by itself.
    if (state.selectedIndex >= 0 && state.selectedIndex < m_segments.size()) {
        SegmentButton* selected = m_segments.at(state.selectedIndex);
        if (!selected->isChecked()) {
            const QSignalBlocker block(m_modeGroup);
            selected->setChecked(true);
        }
    }
    // Against the widgets themselves: a click has flipped a switch before the state says whether
    // it stays (the login switch shows the service's answer, not the click).
    m_batteryIcon->apply(state.batteryIcon);
    m_launchAtLogin->apply(state.launchAtLogin);
    m_drainAlerts->apply(state.drainAlerts);

    if (m_slider->minimum() != state.criticalMin || m_slider->maximum() != state.criticalMax ||
        m_slider->singleStep() != state.criticalStep || m_slider->value() != state.criticalValue) {
        // Range before value: with an old maximum of 25 and a new one of 50, a value of 40 set
        // first would be cut to 25. The blocker covers setRange() too, which can itself change the
        // value.
        const QSignalBlocker block(m_slider);
        m_slider->setRange(state.criticalMin, state.criticalMax);
        m_slider->setSingleStep(std::max(1, state.criticalStep));
        m_slider->setValue(state.criticalValue);
    }
    if (first || !(old.criticalText == state.criticalText)) {
        m_criticalLabel->applyText(state.criticalText);
        // The slider's name is the text above it; its value is the percent.
        m_slider->setAccessibleName(state.criticalText.text);
    }
    if (m_updates->text() != state.updatesTitle) {
        m_updates->setText(state.updatesTitle);
        m_updates->updateGeometry();
    }
    if (m_website->text() != state.websiteTitle) {
        m_website->setText(state.websiteTitle);
        m_website->updateGeometry();
    }
    if (first || !(old.versionLine == state.versionLine)) m_version->applyText(state.versionLine);
}

// The height the content needs, whatever limit the animation has set meanwhile. A block without a
// width yet borrows its parent's inner width; with neither, the size hint decides.
int SettingsBlock::fullHeight() const {
    int w = width();
    if (w <= 0 && parentWidget()) w = parentWidget()->contentsRect().width();
    if (w > 0 && hasHeightForWidth()) return heightForWidth(w);
    return sizeHint().height();
}

void SettingsBlock::setExpanded(bool expanded, bool animated) {
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    // Starts from the current height so that a reversal midway does not jump: a collapse turned
    // back with the limit at 90 px opens again from 90. A hidden block starts from 0.
    const int from = !isHidden() ? (maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() : height()) : 0;
    m_animation->stop();
    if (!animated) {
        setMaximumHeight(QWIDGETSIZE_MAX);
        setVisible(expanded);
        return;
    }
    if (expanded) {
        // The limit goes on before show(), or the block could first appear at full height.
        setMaximumHeight(from);
        show();
        m_animation->setStartValue(from);
        m_animation->setEndValue(fullHeight());
    } else {
        m_animation->setStartValue(from);
        m_animation->setEndValue(0);
    }
    m_animation->start();
}

void SettingsBlock::finishAnimation() {
    // Reaching the full duration stops the animation and emits finished, so the handler hides the
    // block or lifts the limit as after a normal run.
    if (m_animation->state() != QAbstractAnimation::Stopped)
        m_animation->setCurrentTime(m_animation->duration());
}

} // namespace tessal
