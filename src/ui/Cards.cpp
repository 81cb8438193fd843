/*
 * Lays out and paints the monitor cards: a section is a clickable header over a body that slides
 * open, holding a hairline, an optional sparkline and the caller's content. Setters compare first,
 * then store, repaint and tell accessibility clients, asking for a new layout where the size
 * depends on the value. Size hints and painting share the same measuring helpers, so both agree on
 * the text's extent. A header click reaches toggle(), which writes the settings; a change in the
 * settings comes back through followStore(). Both end in applyState(), which passes the state on
 * to the child widgets.
 */
#include "ui/Cards.h"

#include "base/Settings.h"
#include "ui/AccessibleEvents.h"
#include "ui/CardLayout.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Tokens.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace tessal::ui {

namespace {

// ---- accessibility --------------------------------------------------------------------------------

struct CardTexts {
    // For a row these are label and value, for a header title and summary; a button has no value.
    QString name;
    QString value;
};

// One accessible object per card widget, with its own name and value and no children.
class CardAccessible final : public QAccessibleWidget {
public:
    CardAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    // Description repeats the value, so a client that reads just one of the two still gets it.
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return texts().name;
        case QAccessible::Description:
        case QAccessible::Value:
            return texts().value;
        default:
            return QAccessibleWidget::text(t);
        }
    }
    // Expanded and collapsed are set as exact opposites, and for headers alone; other cards keep
    // the state Qt derives from the widget.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto* header = qobject_cast<const MonitorSectionHeader*>(widget())) {
            s.expandable = true;
            s.expanded = header->expanded();
            s.collapsed = !header->expanded();
        }
        return s;
    }
    // This and the next two overrides must agree: a client told of no children must get neither a
    // child nor an index.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QStringList actionNames() const override {
        if (qobject_cast<const QAbstractButton*>(widget())) return {pressAction()};
        return QAccessibleWidget::actionNames();
    }
    // Goes through click(), so a press by an assistive tool emits the same clicked signal as the
    // mouse and a header toggles its section by the usual path.
    void doAction(const QString& name) override {
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && name == pressAction()) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    // Reads the widget on each call, so nothing here can go stale. A header's title is the
    // capitalised form that is on screen.
    CardTexts texts() const {
        const QWidget* w = widget();
        if (const auto* row = qobject_cast<const MonitorRow*>(w)) return {row->label(), row->value()};
        if (const auto* header = qobject_cast<const MonitorSectionHeader*>(w))
            return {header->title(), header->summary()};
        if (const auto* button = qobject_cast<const MinimalButton*>(w)) return {button->title(), {}};
        if (const auto* chart = qobject_cast<const Sparkline*>(w)) {
            const QList<double> values = chart->values();
            if (values.isEmpty()) return {w->accessibleName(), {}};
            // The latest reading stands for the whole chart, at four significant digits: 12.3456
            // is read as "12.35".
            return {w->accessibleName(), QString::number(values.last(), 'g', 4)};
        }
        return {w->accessibleName(), {}};
    }
};

// Qt calls this with the object's class name and then those of its base classes, so the keys must
// be the full names with their namespace. A null result lets Qt go on to the next name or factory.
QAccessibleInterface* cardAccessibleFactory(const QString& key, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    static const QHash<QString, QAccessible::Role> kRoles = {
        {QStringLiteral("tessal::ui::MonitorRow"), QAccessible::StaticText},
        {QStringLiteral("tessal::ui::MonitorSectionHeader"), QAccessible::Button},
        {QStringLiteral("tessal::ui::MinimalButton"), QAccessible::Button},
        {QStringLiteral("tessal::ui::Sparkline"), QAccessible::Chart},
        {QStringLiteral("tessal::ui::MenuHairline"), QAccessible::Separator},
    };
    const auto role = kRoles.constFind(key);
    if (role == kRoles.constEnd()) return nullptr;
    // The cast relies on the isWidgetType() test above. Qt takes ownership of the returned object.
    return new CardAccessible(static_cast<QWidget*>(object), *role);
}

// Called from the constructors of the widgets in the factory's table, so the factory is in place
// before one of them can be queried, and is installed once however many are made.
void installCardAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&cardAccessibleFactory); });
}

// ---- text measures at exact sizes -------------------------------------------------------------------

constexpr double kOversample = 8;

// Also makes the shrunken value font of a row from the scale that fitRowValue() chose.
QFont scaledFont(const QFont& font, double scale) {
    QFont f = font;
    setLogicalPixelSize(f, logicalPixelSize(font) * scale);
    return f;
}

// Results are in units eight times too large, which shrinks the effect of rounding to an eighth.
// Callers divide lengths by kOversample; elided() multiplies its width instead.
QFontMetricsF exactMetrics(const QFont& font) {
    return QFontMetricsF(scaledFont(font, kOversample));
}

double ascentOf(const QFont& font) {
    return exactMetrics(font).ascent() / kOversample;
}

double lineHeightOf(const QFont& font) {
    return exactMetrics(font).height() / kOversample;
}

double widthOf(const QFont& font, const QString& text) {
    return exactMetrics(font).horizontalAdvance(text) / kOversample;
}

// A negative width counts as 0. The result is plain text, so it can be drawn at the normal size
// without scaling back.
QString elided(const QFont& font, const QString& text, double width) {
    return exactMetrics(font).elidedText(text, Qt::ElideRight, std::max(width, 0.0) * kOversample);
}

// Centres a square of `side` in the frame: a side of 12 in a frame 18 wide leaves 3 left and
// right. The pixmap is requested for the screen's pixel ratio, and the empty source rectangle
// means all of it.
void drawIcon(QPainter& p, const QString& name, const QColor& tint, const QRectF& frame, double side,
              qreal dpr) {
    const QPointF topLeft(frame.center().x() - side / 2, frame.center().y() - side / 2);
    const int s = static_cast<int>(std::lround(side));
    p.drawPixmap(QRectF(topLeft, QSizeF(side, side)), icon(name, tint, QSize(s, s), dpr), QRectF());
}

// An invalid colour means "not set". The fallback is chosen while painting, so the stored colour
// stays unset.
QColor orDefault(const QColor& colour, const QColor& fallback) {
    return colour.isValid() ? colour : fallback;
}

// ---- sizes -----------------------------------------------------------------------------------------

constexpr double kRowPadV = 5;
constexpr double kRowGap = 12 + 8 + 12; // stack spacing, the spacer's minimum, stack spacing
constexpr double kRowLabelShare = 0.55; // a label never takes more of the row than this
// Counts towards minimumSizeHint() alone, where it is doubled: 32 + 80 gives 112. geometryFor()
// lets the value shrink to 1.
constexpr double kRowValueMinWidth = 40;

constexpr double kHeaderPadH = 14;
constexpr double kHeaderPadV = 12;
constexpr double kHeaderSpacing = 10;
constexpr double kHeaderSpacerMin = 8;
constexpr double kHeaderIconFrame = 18;
constexpr double kHeaderIconSide = 12;
constexpr double kChevronSide = 10;

constexpr double kButtonPadH = 12;
constexpr double kButtonPadV = 7;

QFont rowLabelFont() {
    return uiFont(13);
}
QFont rowValueFont() {
    return uiFont(13, QFont::Medium);
}
QFont headerTitleFont() {
    return uiFont(13, QFont::DemiBold);
}
QFont headerSummaryFont() {
    return uiFont(12);
}
QFont buttonFont() {
    return uiFont(12, QFont::Medium);
}

QString chevronFor(bool expanded) {
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

} // namespace

// ---- MonitorRow --------------------------------------------------------------------------------------

struct MonitorRow::Geometry {
    // The label as drawn, possibly elided, not the full m_label.
    QString label;
    QRectF labelRect;
    RowValueFit fit;
    QFont valueFont;
    // One rectangle per entry of fit.lines, in the same order; paintEvent() pairs them by index.
    QList<QRectF> valueLines;
    double height = 0;
};

MonitorRow::MonitorRow(const QString& label, const QString& value, QColor valueColor, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value), m_valueColor(std::move(valueColor)) {
    installCardAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The early return keeps a refresh with the same text from costing a layout pass and a repaint.
void MonitorRow::setLabel(const QString& label) {
    if (m_label == label) return;
    m_label = label;
    updateGeometry();
    update();
    notifyAccessible(this, QAccessible::NameChanged);
}

void MonitorRow::setValue(const QString& value) {
    if (m_value == value) return;
    m_value = value;
    updateGeometry();
    update();
    notifyAccessible(this, QAccessible::ValueChanged, m_value);
}

// Colour has no effect on the size, so a repaint is enough.
void MonitorRow::setValueColor(const QColor& colour) {
    if (m_valueColor == colour) return;
    m_valueColor = colour;
    update();
}

// The one place where a row is laid out, used for its height as well as its painting, so the two
// cannot disagree. In a row 300 wide, a label that needs 200 is held to 165, which leaves 300 -
// 165 - 32 = 103 for the value.
MonitorRow::Geometry MonitorRow::geometryFor(double width) const {
    Geometry g;
    const QFont labelFont = rowLabelFont();
    const double labelWidth = std::min(widthOf(labelFont, m_label), width * kRowLabelShare);
    // The half pixel of slack keeps rounding from eliding a label that just fits.
    g.label = elided(labelFont, m_label, labelWidth + 0.5);
    // The floor of 1 gives fitRowValue() a positive width even when the row is narrower than the
    // gap.
    const double valueWidth = std::max(width - labelWidth - kRowGap, 1.0);
    g.fit = fitRowValue(m_value, rowValueFont(), valueWidth);
    g.valueFont = scaledFont(rowValueFont(), g.fit.scale);

    // Both texts sit on the label's first baseline.
    const double labelAscent = ascentOf(labelFont);
    const double valueAscent = ascentOf(g.valueFont);
    // The larger ascent sets the baseline, so neither text rises into the top padding, even when
    // the value was scaled down.
    const double baseline = kRowPadV + std::max(labelAscent, valueAscent);
    g.labelRect = QRectF(0, baseline - labelAscent, labelWidth + 0.5, lineHeightOf(labelFont));
    const double lineHeight = lineHeightOf(g.valueFont);
    // After the loop y is the bottom of the last value line, which the height below needs.
    double y = baseline - valueAscent;
    for (qsizetype i = 0; i < g.fit.lines.size(); ++i, y += lineHeight)
        g.valueLines.append(QRectF(width - valueWidth, y, valueWidth, lineHeight));
    g.height = std::max(g.labelRect.bottom(), y) + kRowPadV;
    return g;
}

// The natural width puts both texts on one line with the gap between them; rounding up plus one
// pixel absorbs measuring differences.
QSize MonitorRow::sizeHint() const {
    const double w = widthOf(rowLabelFont(), m_label) + kRowGap + widthOf(rowValueFont(), m_value);
    const int width = static_cast<int>(std::ceil(w)) + 1;
    return {width, heightForWidth(width)};
}

QSize MonitorRow::minimumSizeHint() const {
    // The height is that of one line: layouts ask heightForWidth() for the height at the real width,
    // and a minimum taken at the narrowest width would make every row as tall as its most wrapped form.
    return {static_cast<int>(std::ceil(kRowGap + kRowValueMinWidth * 2)), sizeHint().height()};
}

// Rounded up, so the last line is not cut by a fraction of a pixel.
int MonitorRow::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(geometryFor(width).height));
}

void MonitorRow::paintEvent(QPaintEvent*) {
    // Laid out afresh from the current width on each paint; there is no cached geometry to
    // invalidate.
    const Geometry g = geometryFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Palette::labelSecondary());
    drawText(p, g.labelRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, g.label, rowLabelFont());
    p.setPen(orDefault(m_valueColor, Palette::labelPrimary()));
    for (qsizetype i = 0; i < g.valueLines.size(); ++i)
        drawText(p, g.valueLines[i], Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, g.fit.lines[i],
                 g.valueFont);
}

// ---- Sparkline ---------------------------------------------------------------------------------------

Sparkline::Sparkline(QList<double> values, QColor colour, QWidget* parent)
    : QWidget(parent), m_values(std::move(values)), m_colour(std::move(colour)) {
    installCardAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Sparkline::setValues(const QList<double>& values) {
    // Sizes first: Qt 6.4 compares two empty lists, one without storage, through memcmp with a null pointer.
    if (m_values.size() == values.size() && (values.isEmpty() || m_values == values)) return;
    m_values = values;
    update();
    // Clients hear the newest value, or an empty variant once the series is cleared.
    notifyAccessible(this, QAccessible::ValueChanged,
                     m_values.isEmpty() ? QVariant() : QVariant(m_values.last()));
}

void Sparkline::setColour(const QColor& colour) {
    if (m_colour == colour) return;
    m_colour = colour;
    update();
}

void Sparkline::paintEvent(QPaintEvent*) {
    QColor stroke = orDefault(m_colour, Palette::labelSecondary());
    // Multiplies the colour's own alpha, so a colour that is already translucent becomes fainter
    // still.
    stroke.setAlphaF(stroke.alphaF() * 0.85f);
    QPen pen(stroke, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(sparklinePath(m_values, size()));
}

// ---- MinimalButton -----------------------------------------------------------------------------------

MinimalButton::MinimalButton(const QString& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
    installCardAccessibility();
    m_title = title;
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty std::function throws when called, so it is not connected. The action moves into the
    // connection and lives as long as that does.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void MinimalButton::setTitle(const QString& title) {
    if (m_title == title) return;
    m_title = title;
    updateGeometry();
    update();
    notifyAccessible(this, QAccessible::NameChanged);
}

// With a fixed size policy, layouts give the button exactly this size, so the padding here must
// match the padding used in paintEvent().
QSize MinimalButton::sizeHint() const {
    const QFont font = buttonFont();
    return {static_cast<int>(std::ceil(widthOf(font, m_title) + 2 * kButtonPadH)),
            static_cast<int>(std::ceil(lineHeightOf(font) + 2 * kButtonPadV))};
}

void MinimalButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A border 0.5 wide reaches 0.25 to each side of its path, so this inset keeps it inside the
    // widget.
    const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QColor fill(Qt::white);
    // White at low opacity lightens whatever lies behind; a pressed button is the stronger of the
    // two.
    fill.setAlphaF(isDown() ? 0.14f : 0.08f);
    p.setBrush(fill);
    p.setPen(QPen(Palette::border(), 0.5));
    p.drawRoundedRect(shape, 8, 8);
    p.setPen(Palette::labelPrimary());
    drawText(p, QRectF(rect()).adjusted(kButtonPadH, kButtonPadV, -kButtonPadH, -kButtonPadV),
             Qt::AlignCenter | Qt::TextSingleLine,
             elided(buttonFont(), m_title, width() - 2 * kButtonPadH + 0.5), buttonFont());
}

// ---- MenuHairline ------------------------------------------------------------------------------------

MenuHairline::MenuHairline(QWidget* parent) : QWidget(parent) {
    installCardAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

void MenuHairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Half a logical pixel is one device pixel on a screen with ratio 2. The rest of the fixed
    // height is empty space around the line.
    p.fillRect(QRectF(0, 2, width(), 0.5), Palette::divider());
}

// ---- MonitorSectionHeader ----------------------------------------------------------------------------

MonitorSectionHeader::MonitorSectionHeader(QWidget* parent) : QAbstractButton(parent) {
    installCardAccessibility();
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MonitorSectionHeader::setContents(const QString& icon, const QString& title, const QString& summary,
                                       bool expanded) {
    // The comparison uses the capitalised form, so a title that differs just in case counts as
    // unchanged.
    const QString shown = capitalisedTitle(title);
    // The three flags must be taken before the members are overwritten, since they decide below
    // which events are sent.
    const bool nameChanged = shown != m_title;
    const bool valueChanged = summary != m_summary;
    const bool stateChanged = expanded != m_expanded;
    if (!nameChanged && !valueChanged && !stateChanged && icon == m_icon) return;
    // Icon and chevron have fixed frames, so changing them needs a repaint but no new layout.
    const bool sizeChanged = nameChanged || valueChanged;
    m_icon = icon;
    m_title = shown;
    m_summary = summary;
    m_expanded = expanded;
    if (sizeChanged) updateGeometry();
    update();
    if (nameChanged) notifyAccessible(this, QAccessible::NameChanged);
    if (valueChanged) notifyAccessible(this, QAccessible::ValueChanged, m_summary);
    if (stateChanged) {
        // These flags say which states changed, not their new values; a client reads those from
        // state(), so m_expanded has to be set by now.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        if (QAccessible::isActive()) {
            QAccessibleStateChangeEvent e(this, changed);
            QAccessible::updateAccessibility(&e);
        }
    }
}

// Five parts stand in the row (icon, title, spacer, summary, chevron), hence four spacings between
// them.
QSize MonitorSectionHeader::sizeHint() const {
    const double w = 2 * kHeaderPadH + kHeaderIconFrame + widthOf(headerTitleFont(), m_title) +
                     kHeaderSpacerMin + widthOf(headerSummaryFont(), m_summary) + kChevronSide +
                     4 * kHeaderSpacing;
    return {static_cast<int>(std::ceil(w)), minimumSizeHint().height()};
}

// Leaves no room for either text: 28 + 18 + 8 + 10 + 40 = 104. That works because paintEvent()
// elides both. The height fits the tallest of the two fonts and the icon, plus padding.
QSize MonitorSectionHeader::minimumSizeHint() const {
    const double content =
        std::max({lineHeightOf(headerTitleFont()), lineHeightOf(headerSummaryFont()), kHeaderIconSide});
    const double w =
        2 * kHeaderPadH + kHeaderIconFrame + kHeaderSpacerMin + kChevronSide + 4 * kHeaderSpacing;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(content + 2 * kHeaderPadV))};
}

void MonitorSectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal dpr = devicePixelRatioF();
    const double top = kHeaderPadV;
    const double rowHeight = height() - 2 * kHeaderPadV;
    // The row is filled from both ends: x moves right past the icon, textRight marks where the
    // chevron's gap begins, and the texts share what lies between.
    double x = kHeaderPadH;
    drawIcon(p, m_icon, Palette::labelSecondary(), QRectF(x, top, kHeaderIconFrame, rowHeight),
             kHeaderIconSide, dpr);
    x += kHeaderIconFrame + kHeaderSpacing;

    const double right = width() - kHeaderPadH;
    drawIcon(p, chevronFor(m_expanded), Palette::labelTertiary(),
             QRectF(right - kChevronSide, top, kChevronSide, rowHeight), kChevronSide, dpr);
    const double textRight = right - kChevronSide - kHeaderSpacing;

    // The title keeps its width while it fits; the summary takes what is left and is cut to one line.
    const double free = std::max(textRight - x - 2 * kHeaderSpacing - kHeaderSpacerMin, 0.0);
    // In a header 300 wide the texts run from 42 to 266, and 224 - 20 - 8 leaves 196 free. A title
    // of 120 is kept whole and a summary of 100 is cut to 76.
    const double titleWidth = std::min(widthOf(headerTitleFont(), m_title), free);
    const double summaryWidth =
        std::min(widthOf(headerSummaryFont(), m_summary), std::max(free - titleWidth, 0.0));
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    p.setPen(Palette::labelPrimary());
    drawText(p, QRectF(x, top, titleWidth + 0.5, rowHeight), flags | Qt::AlignLeft,
             elided(headerTitleFont(), m_title, titleWidth + 0.5), headerTitleFont());
    p.setPen(Palette::labelSecondary());
    drawText(p, QRectF(textRight - summaryWidth - 0.5, top, summaryWidth + 0.5, rowHeight),
             flags | Qt::AlignRight, elided(headerSummaryFont(), m_summary, summaryWidth + 0.5),
             headerSummaryFont());
}

// ---- MonitorSection ----------------------------------------------------------------------------------

MonitorSection::MonitorSection(MonitorSectionState state, Settings& settings, QWidget* content,
                               QWidget* parent)
    : QWidget(parent), m_state(std::move(state)), m_settings(settings), m_content(content) {
    // Without a storage key nothing is read or written, and the default decides.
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

    // Kept as a member because applyState() has to invalidate this nested layout itself.
    m_stack = new QVBoxLayout;
    auto* stack = m_stack;
    stack->setContentsMargins(14, 4, 14, 14);
    stack->setSpacing(2);
    // The box carries the chart's margins, so hiding it removes them together with the sparkline.
    m_chartBox = new QWidget(m_body);
    m_chartBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* chartLayout = new QVBoxLayout(m_chartBox);
    chartLayout->setContentsMargins(0, 2, 0, 6);
    m_sparkline = new Sparkline({}, Palette::labelSecondary(), m_chartBox);
    m_sparkline->setFixedHeight(32);
    chartLayout->addWidget(m_sparkline);
    stack->addWidget(m_chartBox);
    if (m_content) {
        // Reparenting hands the content widget to the card, which deletes it along with the body.
        m_content->setParent(m_body);
        stack->addWidget(m_content);
    }
    body->addLayout(stack);
    outer->addWidget(m_body);

    // Must match m_expanded before applyState() runs, or that first call would take the initial
    // state for a change and go to showBody().
    m_bodyOpen = m_expanded;
    m_body->setVisible(m_expanded);
    // Follows changes made elsewhere, such as by another card with the same key. `this` as context
    // ends the connection with the card.
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (!m_state.storageKey.isEmpty() && key == m_state.storageKey) followStore();
    });
    applyState();
}

// Key and default stay as given at construction, whatever `state` holds, because m_expanded was
// read with them. Expansion itself is not altered here; it changes through toggle() and
// followStore().
void MonitorSection::setState(const MonitorSectionState& state) {
    const QString key = m_state.storageKey;
    const bool def = m_state.defaultExpanded;
    m_state = state;
    m_state.storageKey = key;
    m_state.defaultExpanded = def;
    applyState();
}

void MonitorSection::toggle() {
    // Computed before the write: if the store emits changed during setBool(), followStore() has
    // already flipped m_expanded when the call returns. The test below then sees no difference,
    // and expandedChanged is not emitted twice.
    const bool next = !m_expanded;
    if (!m_state.storageKey.isEmpty()) m_settings.setBool(m_state.storageKey, next);
    if (m_expanded != next) {
        // No key, or the store did not take the value: the card still follows the click.
        m_expanded = next;
        applyState();
        Q_EMIT expandedChanged(m_expanded);
    }
}

void MonitorSection::followStore() {
    const bool stored = storedExpansion(m_settings, m_state.storageKey, m_state.defaultExpanded);
    // Ends the round trip when the store reports a value the card already shows.
    if (stored == m_expanded) return;
    m_expanded = stored;
    applyState();
    Q_EMIT expandedChanged(m_expanded);
}

void MonitorSection::applyState() {
    m_header->setContents(m_state.icon, m_state.title, m_state.summary, m_expanded);
    // A missing series and an empty one both hide the chart. The sparkline then keeps its old
    // values, unseen, until new ones arrive.
    const bool chart = m_state.sparkline.has_value() && !m_state.sparkline->isEmpty();
    if (chart) m_sparkline->setValues(*m_state.sparkline);
    // isHidden() is the box's own flag, whereas isVisible() would also be false while the card is
    // off screen. Equality means a mismatch: chart wanted and hidden, or unwanted and shown.
    if (m_chartBox->isHidden() == chart) {
        m_chartBox->setVisible(chart);
        // A nested layout is not told when a child of a card that is not on screen shows or hides.
        m_stack->invalidate();
        m_body->layout()->invalidate();
        m_body->updateGeometry();
    }
    // m_bodyOpen holds the last state asked of showBody(), so routine refreshes with new readings
    // do not restart a running slide.
    if (m_bodyOpen != m_expanded) {
        m_bodyOpen = m_expanded;
        showBody(m_expanded);
    }
    updateGeometry();
}

void MonitorSection::showBody(bool open) {
    // The height now on screen is where the new slide begins, so a click in mid-slide turns it
    // round without a jump: a body closing from 200 and caught at 80 opens again from 80. It must
    // be read before the visibility and the height limit change.
    const int current = m_body->isHidden() ? 0 : std::min(m_body->height(), m_body->maximumHeight());
    if (m_slide) m_slide->stop(); // deletes it, without finished()
    if (!isVisible()) {
        // A slide stopped just above did not reach its finished handler, so its height limit has
        // to be lifted here.
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
        m_body->setVisible(open);
        layout()->invalidate();
        return;
    }
    // The limit goes on before the body is shown; the other way round, an opening body could
    // appear at full height first.
    m_body->setMaximumHeight(current);
    m_body->setVisible(true);
    m_slide = new QPropertyAnimation(m_body, "maximumHeight", this);
    m_slide->setDuration(150);
    m_slide->setEasingCurve(QEasingCurve::InOutQuad);
    m_slide->setStartValue(current);
    // The target is the body's preferred height at this moment; content that grows during the
    // slide is held to it until the slide ends.
    m_slide->setEndValue(open ? m_body->sizeHint().height() : 0);
    // A closing body is hidden at the end, so it stays in view while it shrinks. Lifting the limit
    // afterwards lets an open body follow its content again.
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
    // The same quarter-pixel inset as in MinimalButton keeps the border inside; header and body
    // are child widgets and paint over this background.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
}

} // namespace tessal::ui
