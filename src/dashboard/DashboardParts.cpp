/*
 * Builds the widgets of the dashboard's header, hero, card contents and footer, and paints the
 * badges, buttons and card shapes among them. Constructors create the fixed children once and fix
 * their fonts and places; apply() then pushes a view value into them, and lists of rows grow,
 * shrink or are rebuilt to match. Child widgets belong to their Qt parents, so the raw pointers
 * kept here own nothing. Clicks leave through the std::function callbacks given to the
 * constructors.
 */
#include "dashboard/DashboardParts.h"

#include "panel/PanelIconView.h"
#include "panel/PanelLabel.h"
#include "panel/RowAccessible.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/TessalCopy.h"
#include "ui/Tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tessal::dashboard {
namespace {

using ui::Palette::border;
using ui::Palette::card;

// Scales the alpha the colour already has instead of replacing it: 0.15 on an opaque colour gives
// 0.15, on a half-transparent one 0.075.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(static_cast<double>(colour.alphaF()) * alpha));
    return colour;
}

// With a parent, the layout becomes that widget's own layout. With null it is free-standing and
// must be handed to another layout by addLayout(), which then owns it. Margins are zeroed because
// the style would otherwise supply its own.
QHBoxLayout* hbox(QWidget* parent, int spacing) {
    auto* l = new QHBoxLayout(parent);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QVBoxLayout* vbox(QWidget* parent, int spacing) {
    auto* l = new QVBoxLayout(parent);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// A rounded panel filled with `fill` and outlined in the border colour at half a pixel.
void paintCardShape(QPainter& p, const QRectF& rect, double radius, const QColor& fill) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border(), 0.5));
    p.setBrush(fill);
    // The pen is centred on the path, so half of its 0.5 width falls outside. The inset of 0.25
    // makes up for that and keeps the outline within rect.
    p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
}

// Lets apply() run on every refresh without touching labels whose text stayed the same.
void setLabelText(PanelLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

} // namespace

// Size, weight and tone are fixed here; the apply() methods below change only the text and
// visibility of these labels.
PanelLabel* makeDashLabel(double size, QFont::Weight weight, Tone tone, QWidget* parent) {
    auto* label = new PanelLabel(parent);
    label->setFont(ui::uiFont(size, weight));
    label->setTextColor(toneColor(tone));
    return label;
}

// ---- TextBadge -----------------------------------------------------------------------------------

TextBadge::TextBadge(QWidget* parent) : QWidget(parent) {
    // A fixed policy makes the layout use sizeHint() as it is, so whatever changes the text or the
    // look must also call updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextBadge::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    // Needed besides updateGeometry(): a new text of the same width leaves the size alone, and no
    // resize would then bring a repaint.
    update();
}

// Replaces the whole look. Fields the caller leaves out fall back to the defaults of Look, not to
// the previous look, and the text colour has no default.
void TextBadge::setLook(const Look& look) {
    m_look = look;
    updateGeometry();
    update();
}

// Stands in for QWidget::font() inside this class. sizeHint() and paintEvent() both use it, so the
// text is measured and drawn in the same font, letter spacing included.
QFont TextBadge::font() const {
    QFont f = ui::uiFont(m_look.fontSize, m_look.weight);
    if (m_look.letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, m_look.letterSpacing);
    return f;
}

// Padding counts on both sides and the sum is rounded up so the text is not cut. With the default
// padding of 7 and 3, a text of 30.2 by 12.4 gives 44.2 by 18.4, hence 45 by 19.
QSize TextBadge::sizeHint() const {
    const QSizeF text = ui::textSize(font(), m_text, Qt::TextSingleLine);
    return {static_cast<int>(std::ceil(text.width() + 2 * m_look.padH)),
            static_cast<int>(std::ceil(text.height() + 2 * m_look.padV))};
}

void TextBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the stroke would fall outside the path, so the shape shrinks by that much. Without a
    // stroke the fill covers the full widget.
    const double inset = m_look.stroke.isValid() ? m_look.strokeWidth / 2 : 0;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The capsule radius comes from the inset shape, not the widget: a badge 20 high with a stroke
    // of 1 has a shape 19 high and a radius of 9.5.
    const double radius = m_look.radius < 0 ? shape.height() / 2 : m_look.radius;
    p.setPen(m_look.stroke.isValid() ? QPen(m_look.stroke, m_look.strokeWidth) : QPen(Qt::NoPen));
    p.setBrush(m_look.fill.isValid() ? QBrush(m_look.fill) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(shape, radius, radius);
    p.setPen(m_look.text);
    ui::drawText(p, QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, m_text, font());
}

// ---- PaintedButton -------------------------------------------------------------------------------

PaintedButton::PaintedButton(const QString& text, QSize hint, Painter paint, QWidget* parent)
    : QAbstractButton(parent), m_hint(hint), m_paint(std::move(paint)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // The button can be reached with Tab, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void PaintedButton::setHint(QSize hint) {
    m_hint = hint;
    updateGeometry();
}

void PaintedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Runs at each repaint, so whatever the painter captures must live as long as the button. The
    // painters in this file capture a font by value or the widget that is the button's parent.
    if (m_paint) m_paint(p, *this);
}

// ---- RowsBox -------------------------------------------------------------------------------------

RowsBox::RowsBox(QWidget* parent) : QWidget(parent), m_layout(vbox(this, 0)) {}

// Updates rows in place when the labels match in number and order, and otherwise rebuilds them
// all. Going from labels A, B to B, A therefore rebuilds, while a new value under the same label
// keeps its widget.
void RowsBox::setRows(const QList<DashRow>& rows) {
    if (rows == m_rows) return;
    // The size test comes first: it keeps the loop from reading past the end of m_rows, and a
    // first mismatch ends the loop.
    bool sameLabels = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameLabels && i < rows.size(); ++i)
        sameLabels = rows.at(i).label == m_rows.at(i).label;
    if (sameLabels) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The cast holds because only MonitorRow objects are ever appended to m_widgets, in
            // the branch below. Index i means the same row in m_rows and m_widgets.
            auto* row = static_cast<ui::MonitorRow*>(m_widgets.at(i));
            row->setValue(rows.at(i).value);
            row->setValueColor(toneColor(rows.at(i).tone));
        }
    } else {
        // Deleting a widget also takes it out of the layout and its parent, so only the list of
        // pointers is left to clear.
        qDeleteAll(m_widgets);
        m_widgets.clear();
        for (const DashRow& r : rows) {
            auto* row = new ui::MonitorRow(r.label, r.value, toneColor(r.tone), this);
            m_layout->addWidget(row);
            m_widgets.append(row);
        }
    }
    m_rows = rows;
}

// ---- DashboardHeader -----------------------------------------------------------------------------

DashboardHeader::DashboardHeader(std::function<void()> toggleLayout, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardHeader"));
    auto* row = hbox(this, 10);
    row->setContentsMargins(14, 10, 14, 10);

    m_symbol = new PanelIconView(QSize(22, 16), this);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);

    // These two layouts start without a parent and are passed on through addLayout(). The labels
    // in them are children of the header itself.
    auto* texts = vbox(nullptr, 1);
    auto* titleRow = hbox(nullptr, 6);
    m_title = makeDashLabel(13, QFont::DemiBold, Tone::primary, this);
    m_title->setMaxLines(1);
    m_chip = new TextBadge(this);
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_chip, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    m_summary = makeDashLabel(11, QFont::Normal, Tone::secondary, this);
    m_summary->setMaxLines(1);
    texts->addWidget(m_summary);
    // The stretch gives the text column the spare width, which pushes the watts pill and the
    // layout button to the right edge.
    row->addLayout(texts, 1);

    m_pill = new TextBadge(this);
    TextBadge::Look pill;
    pill.fontSize = 12;
    pill.padH = 8;
    pill.padV = 5;
    pill.radius = 6;
    pill.text = ui::Palette::labelPrimary();
    pill.fill = card();
    pill.stroke = border();
    m_pill->setLook(pill);
    row->addWidget(m_pill, 0, Qt::AlignVCenter);

    m_layoutButton = new PaintedButton(
        DashCopy::layoutName(), QSize(32, 32),
        [this](QPainter& p, const PaintedButton& b) {
            // m_layoutShown is read at paint time, so apply() only has to set the flag and ask for
            // a repaint.
            const QColor fill = m_layoutShown ? ui::Palette::cardElevated() : card();
            paintCardShape(p, QRectF(b.rect()), 8, b.isDown() ? withAlpha(Qt::white, 0.14) : fill);
            const QColor tint = m_layoutShown ? ui::Palette::labelPrimary() : ui::Palette::labelSecondary();
            // The pixmap is requested for the device's pixel ratio but placed in logical pixels:
            // in a 32 pixel button the 14 pixel icon starts at 9.
            const QPixmap icon = ui::icon(QStringLiteral("slider.horizontal.3"), tint, QSize(14, 14),
                                          p.device()->devicePixelRatioF());
            p.drawPixmap(QPointF((b.width() - 14) / 2.0, (b.height() - 14) / 2.0), icon);
        },
        this);
    m_layoutButton->setObjectName(QStringLiteral("layoutButton"));
    m_layoutButton->setToolTip(DashCopy::layoutToolTip());
    m_layoutButton->setAccessibleName(DashCopy::layoutName());
    connect(m_layoutButton, &QAbstractButton::clicked, this, [toggleLayout = std::move(toggleLayout)] {
        if (toggleLayout) toggleLayout();
    });
    row->addWidget(m_layoutButton, 0, Qt::AlignVCenter);
}

void DashboardHeader::apply(const HeaderView& view, bool layoutShown) {
    // m_view starts out empty, so comparing with it alone would treat an empty first symbol as
    // already shown. The second test asks the widget itself.
    if (view.symbol != m_view.symbol || m_symbol->symbol().isEmpty())
        m_symbol->setSymbol(view.symbol, ui::Palette::nGreen());
    setLabelText(m_title, view.title);
    // The chip is compared as a whole because a new tone under the same text must still recolour
    // it.
    if (view.chip != m_view.chip || m_chip->text().isEmpty()) {
        TextBadge::Look look;
        look.text = toneColor(view.chip.tone);
        // The background is the text colour at 15 percent, so one tone decides both.
        look.fill = withAlpha(look.text, 0.15);
        m_chip->setLook(look);
        m_chip->setText(view.chip.text);
    }
    setLabelText(m_summary, view.summary);
    m_pill->setText(view.pill);
    m_pill->setToolTip(view.pillToolTip);
    // The flag is not part of HeaderView and needs its own comparison.
    if (layoutShown != m_layoutShown) {
        m_layoutShown = layoutShown;
        m_layoutButton->update();
    }
    m_view = view;
}

void DashboardHeader::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ui::Palette::bg());
}

// ---- DashboardHero -------------------------------------------------------------------------------

DashboardHero::DashboardHero(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("heroCard"));
    auto* row = hbox(this, 14);
    row->setContentsMargins(14, 14, 14, 14);
    m_large = new PanelLabel(this);
    m_large->setFont(ui::mono(36, QFont::DemiBold));
    m_large->setTextColor(ui::Palette::labelPrimary());
    m_large->setMaxLines(1);
    row->addWidget(m_large, 0, Qt::AlignVCenter);

    // The lines stay together as one group, centred beside the large figure, however many there are.
    auto* lines = vbox(nullptr, 3);
    lines->addStretch(1);
    m_source = makeDashLabel(13, QFont::DemiBold, Tone::primary, this);
    m_package = makeDashLabel(11, QFont::Normal, Tone::secondary, this);
    m_time = makeDashLabel(11, QFont::Normal, Tone::tertiary, this);
    for (PanelLabel* l : {m_source, m_package, m_time}) {
        l->setMaxLines(2);
        lines->addWidget(l);
    }
    lines->addStretch(1);
    row->addLayout(lines, 1);

    // The radius and fill are left at their defaults, which makes this a capsule with the card
    // showing through.
    m_pill = new TextBadge(this);
    TextBadge::Look pill;
    pill.fontSize = 10;
    pill.padH = 10;
    pill.padV = 6;
    pill.letterSpacing = 1.2;
    pill.text = ui::Palette::labelSecondary();
    pill.stroke = border();
    pill.strokeWidth = 1;
    m_pill->setLook(pill);
    m_pill->setText(DashCopy::heroPill());
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
}

void DashboardHero::apply(const HeroView& view) {
    // An absent value hides its label and also empties it, so no earlier figure stays behind in
    // the hidden label. Hidden widgets take no room in the layout, so the remaining lines centre
    // themselves again.
    m_large->setVisible(view.large.has_value());
    setLabelText(m_large, view.large.value_or(QString()));
    setLabelText(m_source, view.source);
    m_package->setVisible(view.packageLine.has_value());
    setLabelText(m_package, view.packageLine.value_or(QString()));
    m_time->setVisible(view.timeLine.has_value());
    setLabelText(m_time, view.timeLine.value_or(QString()));
    m_pill->setVisible(view.pill);
    m_view = view;
}

void DashboardHero::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCardShape(p, QRectF(rect()), 12, card());
}

// ---- card contents -------------------------------------------------------------------------------

EnergyModeContent::EnergyModeContent(std::function<void()> openSettings, QWidget* parent) : QWidget(parent) {
    auto* column = vbox(this, 0);
    m_rows = new RowsBox(this);
    column->addWidget(m_rows);
    const QFont font = ui::uiFont(12, QFont::Medium);
    // The 12 extra pixels are the 6 above and 6 below that the painter takes off again. A text
    // height of 14.2 gives 15 + 12 = 27.
    const int height = static_cast<int>(std::ceil(ui::textSize(font, QStringLiteral("Ag")).height())) + 12;
    m_button = new PaintedButton(
        DashCopy::openBatterySettings(), QSize(200, height),
        [font](QPainter& p, const PaintedButton& b) {
            if (b.isDown()) p.setOpacity(0.6);
            p.setPen(ui::Palette::labelPrimary());
            // The 16 pixels kept free on the right hold the 10 pixel arrow and a gap of 6.
            const QRectF r = QRectF(b.rect()).adjusted(0, 6, -16, -6);
            ui::drawText(p, r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, b.text(), font);
            const QPixmap arrow = ui::icon(QStringLiteral("arrow.up.right"), ui::Palette::labelTertiary(),
                                           QSize(10, 10), p.device()->devicePixelRatioF());
            p.drawPixmap(QPointF(b.width() - 10, (b.height() - 10) / 2.0), arrow);
        },
        this);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_button, &QAbstractButton::clicked, this, [openSettings = std::move(openSettings)] {
        if (openSettings) openSettings();
    });
    column->addWidget(m_button);
}

void EnergyModeContent::apply(bool lowPower) {
    m_rows->setRows({energyModeRow(lowPower)});
}

AppRow::AppRow(QWidget* parent) : QWidget(parent) {
    registerRowAccessible(QStringLiteral("tessal::dashboard::AppRow"), QAccessible::StaticText,
                          [](const QWidget* w) {
                              // The accessible text is read from the stored view, not from the
                              // labels, so it stays whole even where a label has too little room.
                              // The cast requires that the callback is given AppRow widgets only.
                              const auto& v = static_cast<const AppRow*>(w)->view();
                              return std::pair{v.name, v.cpu + QStringLiteral(" \u00B7 ") + v.energy};
                          });
    auto* row = hbox(this, 8);
    row->setContentsMargins(0, 5, 0, 5);
    m_name = makeDashLabel(13, QFont::Normal, Tone::primary, this);
    m_name->setMaxLines(1);
    // The name's own width is ignored, so a long name cannot widen the card; it gets what the two
    // fixed columns leave.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_name, 1);
    row->addSpacing(4);
    m_cpu = makeDashLabel(12, QFont::Normal, Tone::tertiary, this);
    // Fixed widths with right alignment make the figures line up from row to row, although each
    // row has its own layout.
    m_cpu->setFixedWidth(44);
    m_cpu->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cpu->setMaxLines(1);
    row->addWidget(m_cpu);
    m_energy = makeDashLabel(12, QFont::Medium, Tone::secondary, this);
    m_energy->setFixedWidth(56);
    m_energy->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_energy->setMaxLines(1);
    row->addWidget(m_energy);
}

void AppRow::apply(const AppRowView& view) {
    setLabelText(m_name, view.name);
    setLabelText(m_cpu, view.cpu);
    setLabelText(m_energy, view.energy);
    if (view != m_view) notifyAccessible(this, QAccessible::NameChanged);
    m_view = view;
}

AppsContent::AppsContent(QWidget* parent) : QWidget(parent), m_layout(vbox(this, 0)) {
    m_placeholder = makeDashLabel(12, QFont::Normal, Tone::tertiary, this);
    m_placeholder->setText(ui::TessalCopy::nothingHeavy());
    m_placeholder->setContentsMargins(0, 4, 0, 4);
    // The placeholder is the layout's first item; app rows are appended after it.
    m_layout->addWidget(m_placeholder);
}

// Row widgets belong to positions, not to apps: going from eight rows to one deletes the last
// seven and rewrites the first. An empty list removes every row and shows the placeholder.
void AppsContent::apply(const QList<AppRowView>& rows) {
    m_placeholder->setVisible(rows.isEmpty());
    while (m_rows.size() > rows.size())
        delete m_rows.takeLast();
    while (m_rows.size() < rows.size()) {
        auto* row = new AppRow(this);
        m_layout->addWidget(row);
        m_rows.append(row);
    }
    // Both lists now have the same length, so the index is valid in each.
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_rows.at(i)->apply(rows.at(i));
}

WhyContent::WhyContent(std::function<void()> refresh, QWidget* parent) : QWidget(parent) {
    auto* column = vbox(this, 0);
    m_message = makeDashLabel(13, QFont::Normal, Tone::primary, this);
    m_message->setObjectName(QStringLiteral("whyMessage"));
    m_message->setContentsMargins(0, 0, 0, 4);
    column->addWidget(m_message);
    // The rows and the refresh button share this container, so a single setVisible() shows or
    // hides both.
    m_detail = new QWidget(this);
    auto* detail = vbox(m_detail, 0);
    m_rows = new RowsBox(m_detail);
    detail->addWidget(m_rows);
    auto* button = new ui::MinimalButton(DashCopy::refreshAnalysis(), std::move(refresh), m_detail);
    auto* buttonRow = hbox(nullptr, 0);
    buttonRow->setContentsMargins(0, 6, 0, 0);
    buttonRow->addWidget(button);
    // The stretch takes the spare width, which keeps the button at the left.
    buttonRow->addStretch(1);
    detail->addLayout(buttonRow);
    m_refresh = button;
    column->addWidget(m_detail);
}

// The drop, when present, comes before the culprits, so one drop and five culprits make six rows.
// The rows are kept up to date even while the detail part is hidden.
void WhyContent::apply(const WhyCardView& view) {
    setLabelText(m_message, view.message);
    m_detail->setVisible(view.detail);
    QList<DashRow> rows;
    if (view.drop) rows.append(*view.drop);
    rows.append(view.culprits);
    m_rows->setRows(rows);
}

// ---- DashboardFooter -----------------------------------------------------------------------------

DashboardFooter::DashboardFooter(Actions actions, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardFooter"));
    auto* column = vbox(this, 8);
    column->setContentsMargins(0, 4, 0, 8);
    auto* buttons = hbox(nullptr, 8);
    // Wraps an action so that a click on a button whose action is empty does nothing; calling an
    // empty std::function would throw.
    const auto run = [](std::function<void()> action) {
        return [action = std::move(action)] {
            if (action) action();
        };
    };
    // The order here is relied on: apply() finds the Kolvane button at index 1. Its title in this
    // list stands only until the first apply().
    for (auto [title, action] : {std::pair{DashCopy::batterySettings(), actions.batterySettings},
                                 std::pair{QStringLiteral("Get Kolvane"), actions.kolvane},
                                 std::pair{DashCopy::updates(), actions.updates}}) {
        auto* button = new ui::MinimalButton(title, run(action), this);
        buttons->addWidget(button);
        m_buttons.append(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto* notes = hbox(nullptr, 6);
    m_localOnly = makeDashLabel(10, QFont::Normal, Tone::tertiary, this);
    m_localOnly->setMaxLines(1);
    m_version = makeDashLabel(10, QFont::Normal, Tone::tertiary, this);
    m_version->setMaxLines(1);
    // The local-only line takes the spare width, so the version sits at the right edge.
    notes->addWidget(m_localOnly, 1);
    notes->addWidget(m_version);
    column->addLayout(notes);
}

void DashboardFooter::apply(const FooterView& view) {
    // The cast holds because the constructor fills m_buttons with MinimalButton objects only; the
    // list's element type, QAbstractButton, has no setTitle().
    static_cast<ui::MinimalButton*>(m_buttons.at(1))->setTitle(view.kolvaneTitle);
    setLabelText(m_localOnly, view.localOnly);
    setLabelText(m_version, view.version);
    m_view = view;
}

} // namespace tessal::dashboard
