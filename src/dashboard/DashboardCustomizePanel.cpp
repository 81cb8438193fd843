/*
 * Builds a fixed-width side panel whose controls write straight into a shared preferences object
 * and are then set from it again. A click ends in m_prefs.edit() or applyPreset(); the changed
 * signal leads to prefsChanged(), which resets the controls at once and queues a comparison with
 * m_lastSeen. m_syncing keeps switch changes made by the code from being written back, and
 * m_comparePending folds several signals into one comparison. build() must run before
 * syncControls(), which indexes the button lists that build() fills.
 */
#include "dashboard/DashboardCustomizePanel.h"

#include "dashboard/DashboardHelpers.h"
#include "dashboard/PaintedButton.h"
#include "panel/PanelLabel.h"
#include "ui/Fonts.h"
#include "ui/MenuHairline.h"
#include "ui/Sparkline.h"
#include "ui/Theme.h"
#include "ui/Tokens.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tessal::dashboard {
namespace {

// Ties a switch to the layout field it edits through a pointer to member, so one loop can build
// all switches and another can set them. The label is UTF-8, since some contain a curly
// apostrophe, and is read with fromUtf8().
struct SwitchField {
    const char* label;
    bool DashboardLayout::*field;
};

// In display order.
constexpr SwitchField kSwitches[] = {
    {"Large battery %", &DashboardLayout::largePercent},
    {"Power draw line", &DashboardLayout::showPackageLine},
    {"Time remaining", &DashboardLayout::showTimeRemaining},
    {"Power section", &DashboardLayout::showPowerSource},
    {"Energy Mode", &DashboardLayout::showEnergyMode},
    {"What\u2019s using power", &DashboardLayout::showAppsRow},
    {"Why did battery drop?", &DashboardLayout::showWhyRow},
    {"Power chart", &DashboardLayout::showSparkline},
    {"Full app list", &DashboardLayout::showTopAppsList},
    {"Why-drain details", &DashboardLayout::showWhyDetail},
    {"Health & cycles", &DashboardLayout::showHealth},
};

// White at the given opacity, from 0 to 1, for fills and text that let the background show
// through.
QColor white(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Rounds the measured height up to whole pixels, so a height of 14.2 gives 15 and the button sizes
// derived from it do not cut the text.
int textHeight(const QFont& font) {
    return static_cast<int>(std::ceil(ui::textSize(font, QStringLiteral("Ag")).height()));
}

// A label at the leading edge and a switch at the trailing edge, as one checkable button.
PaintedButton* makeSwitch(const QString& label, QWidget* parent) {
    const QFont font = ui::uiFont(12.5);
    // The painter function runs long after this function has returned, so it holds its own copy of
    // the font.
    auto* b = new PaintedButton(
        label, QSize(240, std::max(22, textHeight(font))),
        [font](QPainter& p, const PaintedButton& self) {
            // The track sits flush right and centred in height. In a row 248 wide and 22 high it
            // starts at x 214 and y 1, and the label gets the 206 pixels to its left, which leaves
            // a gap of 8.
            const QRectF track(self.width() - 34, (self.height() - 20) / 2.0, 34, 20);
            p.setPen(ui::Palette::labelPrimary());
            ui::drawText(p, QRectF(0, 0, track.left() - 8, self.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, self.text(), font);
            ui::drawSwitch(p, track, self.isChecked(), self.isDown());
        },
        parent);
    b->setCheckable(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

// A full-width button of the panel's own looks.
PaintedButton* makeFilledButton(const QString& title, const QFont& font, QColor textColour, QColor fill,
                                double radius, int padV, QWidget* parent) {
    // The hint is the text height plus padV above and below. The 60 is only a starting width:
    // callers either let the button expand or replace the hint.
    auto* b = new PaintedButton(
        title, QSize(60, textHeight(font) + 2 * padV),
        [=](QPainter& p, const PaintedButton& self) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            // A negative radius asks for fully round ends. It is worked out at paint time from the
            // real height, so a button 26 high gets a radius of 13.
            const double r = radius < 0 ? self.height() / 2.0 : radius;
            // The opacity is set before both drawing calls, so fill and title dim together while
            // the button is pressed.
            if (self.isDown()) p.setOpacity(0.7);
            p.drawRoundedRect(QRectF(self.rect()), r, r);
            p.setPen(textColour);
            ui::drawText(p, QRectF(self.rect()), Qt::AlignCenter | Qt::TextSingleLine, self.text(), font);
        },
        parent);
    return b;
}

// Upper-cases the title itself, so callers pass it in normal case. The top margin sets the heading
// a little apart from the group above it.
PanelLabel* sectionTitle(const QString& title, QWidget* parent) {
    auto* label = new PanelLabel(parent);
    QFont font = ui::uiFont(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    label->setTextColor(ui::Palette::labelTertiary());
    label->setText(title.toUpper());
    label->setContentsMargins(0, 4, 0, 0);
    return label;
}

// A segmented picker: one checkable segment per choice, exactly one checked.
QList<QAbstractButton*> addPicker(QVBoxLayout* column, const QString& label, const QStringList& choices,
                                  QWidget* parent, std::function<void(int)> chosen) {
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    auto* title = makeDashLabel(12, QFont::Normal, Tone::secondary, parent);
    title->setText(label);
    box->addWidget(title);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(2);
    // The group belongs to the parent widget, as the segments do, so nothing here has to be
    // deleted by hand.
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    const QFont font = ui::uiFont(11, QFont::Medium);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        auto* b = new PaintedButton(
            choices.at(i), QSize(60, textHeight(font) + 10),
            [font](QPainter& p, const PaintedButton& self) {
                p.setPen(Qt::NoPen);
                // The checked state is read at each paint, so a segment changes its look without
                // any colours being stored.
                p.setBrush(self.isChecked() ? white(0.22) : white(0.06));
                p.drawRoundedRect(QRectF(self.rect()), 6, 6);
                p.setPen(self.isChecked() ? ui::Palette::labelPrimary() : ui::Palette::labelSecondary());
                ui::drawText(p, QRectF(self.rect()), Qt::AlignCenter | Qt::TextSingleLine, self.text(), font);
            },
            parent);
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The id is the position in choices, and it is the number that chosen receives. Callers
        // use it as an index into the list they built the choices from, so both must keep the same
        // order.
        group->addButton(b, static_cast<int>(i));
        segments->addWidget(b, 1);
        buttons.append(b);
    }
    // idClicked comes from clicks only. Checking a segment from code, as syncControls() does, does
    // not call chosen, so the pickers need no m_syncing test.
    QObject::connect(group, &QButtonGroup::idClicked, parent, std::move(chosen));
    box->addLayout(segments);
    column->addLayout(box);
    return buttons;
}

} // namespace

// Compares a fixed list of fields, so a new layout field has to be added here as well or its
// changes are not counted. Fields without a control on this panel, such as cornerRadius, count
// too. Layouts that differ in showHealth and density give 2.
int changedFieldCount(const DashboardLayout& a, const DashboardLayout& b) {
    int n = 0;
    for (bool DashboardLayout::*f :
         {&DashboardLayout::showFauxMenubar, &DashboardLayout::showTessalPill,
          &DashboardLayout::showPackageLine, &DashboardLayout::largePercent,
          &DashboardLayout::showPowerSource, &DashboardLayout::showEnergyMode, &DashboardLayout::showAppsRow,
          &DashboardLayout::showWhyRow, &DashboardLayout::showSparkline, &DashboardLayout::showTopAppsList,
          &DashboardLayout::showWhyDetail, &DashboardLayout::showHealth, &DashboardLayout::showTimeRemaining})
        n += a.*f != b.*f ? 1 : 0;
    n += a.density != b.density ? 1 : 0;
    n += a.width != b.width ? 1 : 0;
    n += a.cornerRadius != b.cornerRadius ? 1 : 0;
    return n;
}

QStringList DashboardCustomizePanel::switchLabels() {
    QStringList labels;
    for (const SwitchField& s : kSwitches)
        labels << QString::fromUtf8(s.label);
    return labels;
}

// The controls are built, then set from the current layout, and only then is the changed signal
// connected. m_prefs is held by reference, so the preferences must outlive the panel.
DashboardCustomizePanel::DashboardCustomizePanel(DashboardPrefs& prefs, std::function<void()> onDone,
                                                 QWidget* parent)
    : QWidget(parent), m_prefs(prefs), m_lastSeen(prefs.layout()) {
    setObjectName(QStringLiteral("layoutPanel"));
    setFixedWidth(kWidth);
    build(std::move(onDone));
    syncControls();
    connect(&m_prefs, &DashboardPrefs::changed, this, &DashboardCustomizePanel::prefsChanged);
}

void DashboardCustomizePanel::build(std::function<void()> onDone) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both Done buttons connect to a copy of this wrapper, which lets the caller pass an empty
    // function.
    const auto done = [onDone] {
        if (onDone) onDone();
    };

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* title = makeDashLabel(14, QFont::DemiBold, Tone::primary, this);
    title->setText(QStringLiteral("Layout"));
    header->addWidget(title);
    header->addStretch(1);
    auto* headerDone =
        makeFilledButton(QStringLiteral("Done"), ui::uiFont(12, QFont::DemiBold), ui::Palette::labelPrimary(),
                         ui::Palette::cardElevated(), -1, 5, this);
    // Replaces the default width with that of the title plus 20, and keeps the height. A title
    // 30.4 wide gives 31 + 20 = 51. The font must be the one the button was made with.
    headerDone->setHint(
        QSize(static_cast<int>(
                  std::ceil(ui::textSize(ui::uiFont(12, QFont::DemiBold), QStringLiteral("Done")).width())) +
                  20,
              headerDone->sizeHint().height()));
    connect(headerDone, &QAbstractButton::clicked, this, done);
    header->addWidget(headerDone);
    column->addLayout(header);
    column->addWidget(new ui::MenuHairline(this));

    auto* scroll = new QScrollArea(this);
    // Without a frame, with the scroll bars hidden and the viewport unfilled, the scrolling part
    // blends into the panel, which paints the background itself. The content can still be scrolled
    // with the wheel.
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);

    stack->addWidget(sectionTitle(QStringLiteral("Presets"), body));
    auto* presets = new QHBoxLayout;
    presets->setSpacing(6);
    const QFont presetFont = ui::uiFont(11, QFont::Medium);
    // Each title is paired with the member function that its button calls, so a click and a direct
    // call to simple(), detailed() or pro() take the same path.
    const std::pair<QString, void (DashboardCustomizePanel::*)()> kPresets[] = {
        {QStringLiteral("Simple"), &DashboardCustomizePanel::simple},
        {QStringLiteral("Detailed"), &DashboardCustomizePanel::detailed},
        {QStringLiteral("Pro"), &DashboardCustomizePanel::pro},
    };
    for (const auto& [name, action] : kPresets) {
        auto* b = makeFilledButton(name, presetFont, white(0.85), white(0.08), 7, 7, body);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QAbstractButton::clicked, this, action);
        presets->addWidget(b, 1);
        m_presets.append(b);
    }
    stack->addLayout(presets);
    auto* note = makeDashLabel(10, QFont::Normal, Tone::tertiary, body);
    note->setText(QStringLiteral("Simple = essentials. Detailed = charts + apps. Pro = everything."));
    stack->addWidget(note);

    stack->addWidget(sectionTitle(QStringLiteral("Show"), body));
    for (const SwitchField& s : kSwitches) {
        PaintedButton* sw = makeSwitch(QString::fromUtf8(s.label), body);
        // field is copied into the handler because s is gone once the loop has ended.
        connect(sw, &QAbstractButton::toggled, this, [this, field = s.field](bool on) {
            // toggled is also emitted when syncControls() sets a switch. Without this test,
            // showing the stored values would edit the preferences again.
            if (m_syncing) return;
            m_prefs.edit([&](DashboardLayout& l) { l.*field = on; });
        });
        stack->addWidget(sw);
        // Appended in the order of kSwitches; syncControls() relies on equal positions in both
        // lists.
        m_switches.append(sw);
    }

    stack->addWidget(sectionTitle(QStringLiteral("Size"), body));
    QStringList densities;
    for (Density d : allDensities())
        densities << label(d);
    // i is the segment's position in allDensities(). value() falls back to comfortable if the
    // index is out of range.
    m_densityButtons = addPicker(stack, QStringLiteral("Density"), densities, body, [this](int i) {
        const Density d = allDensities().value(i, Density::comfortable);
        m_prefs.edit([&](DashboardLayout& l) { l.density = d; });
    });
    QStringList widths;
    for (CardWidth w : allCardWidths())
        widths << label(w);
    m_widthButtons = addPicker(stack, QStringLiteral("Width"), widths, body, [this](int i) {
        const CardWidth w = allCardWidths().value(i, CardWidth::regular);
        m_prefs.edit([&](DashboardLayout& l) { l.width = w; });
    });
    // Takes up spare height, so the controls stay together at the top when the panel is taller
    // than they are.
    stack->addStretch(1);
    scroll->setWidget(body);
    // The scroll area makes its widget fill itself; the column shows the window's background.
    body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    auto* bottomDone = makeFilledButton(QStringLiteral("Done"), ui::uiFont(13, QFont::DemiBold),
                                        ui::Palette::bg(), ui::Palette::labelPrimary(), 10, 10, this);
    bottomDone->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(bottomDone, &QAbstractButton::clicked, this, done);
    bottom->addWidget(bottomDone);
    column->addLayout(bottom);
    m_done = {headerDone, bottomDone};
}

void DashboardCustomizePanel::simple() {
    m_prefs.applyPreset(QStringLiteral("minimal"));
}

void DashboardCustomizePanel::detailed() {
    // Everything back to its initial value (saved), then the detailed look on top.
    m_prefs.applyPreset(QStringLiteral("mock"));
    // The density and width are set after applyDetailedLook(), so they hold whatever that function
    // does to them.
    m_prefs.edit([](DashboardLayout& l) {
        applyDetailedLook(l);
        l.density = Density::comfortable;
        l.width = CardWidth::regular;
    });
    // Saves the edits made after the preset. This is separate from the saves that the queued
    // comparison makes for changed fields.
    m_prefs.save();
}

void DashboardCustomizePanel::pro() {
    m_prefs.applyPreset(QStringLiteral("full"));
}

// The controls follow at once, but the comparison waits. If one action signals three times, the
// first call queues it and the other two return early. Using this as the context drops the timer
// if the panel is destroyed first.
void DashboardCustomizePanel::prefsChanged() {
    syncControls();
    if (m_comparePending) return;
    m_comparePending = true;
    // After the action that changed them has run to its end.
    QTimer::singleShot(0, this, &DashboardCustomizePanel::saveChangedFields);
}

void DashboardCustomizePanel::saveChangedFields() {
    // Cleared before saving, so a change signalled from here on can queue a new comparison.
    m_comparePending = false;
    const DashboardLayout now = m_prefs.layout();
    // A hidden panel saves nothing but still moves m_lastSeen forward, so old differences are not
    // counted later. While visible, a change of largePercent and width gives 2, and save() runs
    // twice.
    const int changed = isVisible() ? changedFieldCount(m_lastSeen, now) : 0;
    m_lastSeen = now;
    for (int i = 0; i < changed; ++i)
        m_prefs.save();
}

void DashboardCustomizePanel::syncControls() {
    const DashboardLayout& l = m_prefs.layout();
    // Covers the picker updates too, although only the switch handlers test it. It has to be
    // cleared at the end, or later clicks on switches would be ignored.
    m_syncing = true;
    for (qsizetype i = 0; i < m_switches.size(); ++i)
        m_switches.at(i)->setChecked(l.*kSwitches[i].field);
    // indexOf() gives -1 for a value that is not in the list; the segments then stay as they were.
    // Checking one segment unchecks the others through the exclusive group.
    const qsizetype d = allDensities().indexOf(l.density);
    if (d >= 0) m_densityButtons.at(d)->setChecked(true);
    const qsizetype w = allCardWidths().indexOf(l.width);
    if (w >= 0) m_widthButtons.at(w)->setChecked(true);
    m_syncing = false;
}

// A comparison queued while the panel was hidden and run after this finds no difference, because
// m_lastSeen has already caught up.
void DashboardCustomizePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What it sees on showing is the starting point, not a change.
    m_lastSeen = m_prefs.layout();
    syncControls();
}

void DashboardCustomizePanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ui::Palette::bg());
}

} // namespace tessal::dashboard
