/*
 * Draws the rows of the panel: text pairs, menu actions, separators and app entries. PanelLabel
 * does its own wrapping, cutting and painting, and SplitRow places two such labels and a chevron
 * with geometryFor, which serves both the height query and the real layout. The other text rows
 * build on SplitRow, while VolkoMenuAction wraps one inside a button and TopAppRowView places its
 * parts itself. New view state enters through the apply methods, which pass texts to the labels,
 * lay out again and, in the label-value and app rows, notify accessibility. No QLayout is
 * involved, so a changed text needs a relayout call after it.
 */
#include "panel/MenuRows.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Tokens.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tessal {

namespace {

// Rounds up so that a box is not narrower or lower than its text: 41.2 gives 42. Zero, negative,
// NaN and infinite input give 0.
int ceilToInt(qreal v) {
    // Widths and heights of a few lines of text: far inside int, but never trust a NaN.
    if (!std::isfinite(v) || v <= 0) return 0;
    // The cap comes before the cast because converting a double that does not fit into int is
    // undefined behaviour.
    return static_cast<int>(std::ceil(std::min<qreal>(v, 1.0e6)));
}

// Tells assistive technologies that a text of the widget changed (nothing when none listens).
void notifyAccessible(QWidget* widget, QAccessible::Event event) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent e(widget, event);
    QAccessible::updateAccessibility(&e);
}

// One accessible object for a row drawn from several labels: its own name and value, no children.
class RowAccessible final : public QAccessibleWidget {
public:
    using Texts = std::function<std::pair<QString, QString>(const QWidget*)>;

    // Keeps a callback instead of copies of the texts, so each query reads what the row shows at
    // that moment and nothing has to be refreshed when a label changes.
    RowAccessible(QWidget* row, QAccessible::Role role, Texts texts)
        : QAccessibleWidget(row, role), m_texts(std::move(texts)) {}

    // The second text answers both Description and Value, so a reader that asks for either one
    // gets the row's value. Other kinds of text go to the base class.
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return m_texts(widget()).first;
        case QAccessible::Description:
        case QAccessible::Value:
            return m_texts(widget()).second;
        default:
            return QAccessibleWidget::text(t);
        }
    }
    // These three overrides must agree with each other: no children, no child at any index, and no
    // index for any interface. Together they hide the inner labels.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    Texts m_texts;
};

// Qt asks with the class name of the object and then with those of its base classes, so the
// LabelValueRow key also serves VolkoMainRow and VolkoDetailRow. The strings must match the
// namespaced class names exactly, or the row falls back to the default interface without an error.
// Null means the object is not handled here.
QAccessibleInterface* panelAccessibleFactory(const QString& key, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (key == QLatin1String("tessal::LabelValueRow")) {
        return new RowAccessible(widget, QAccessible::StaticText, [](const QWidget* w) {
            // The cast relies on the key test above: this lambda is attached only when the class
            // name matched.
            const auto* row = static_cast<const LabelValueRow*>(w);
            return std::pair(row->label(), row->value());
        });
    }
    if (key == QLatin1String("tessal::TopAppRowView")) {
        return new RowAccessible(widget, QAccessible::ListItem, [](const QWidget* w) {
            const auto* row = static_cast<const TopAppRowView*>(w);
            return std::pair(row->nameLabel()->text(), row->energyLabel()->text());
        });
    }
    if (key == QLatin1String("tessal::VolkoSeparator"))
        return new RowAccessible(widget, QAccessible::Separator,
                                 [](const QWidget*) { return std::pair(QString(), QString()); });
    return nullptr;
}

} // namespace

void installPanelAccessibility() {
    // Each row constructor calls this function, so the flag limits the registration to the first
    // call in the process.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&panelAccessibleFactory); });
}

// ---- PanelStyle ----

double PanelStyle::pixelSize(TextStyle style) {
    switch (style) {
    case TextStyle::body:
        return ui::TextStyle::body;
    case TextStyle::callout:
        return ui::TextStyle::callout;
    case TextStyle::caption:
        return ui::TextStyle::caption;
    case TextStyle::caption2:
        return ui::TextStyle::caption2;
    }
    // Reached by a value that no case lists; body size is the fallback. An enumerator added later
    // needs its own case here.
    return ui::TextStyle::body;
}

QFont PanelStyle::font(TextStyle style, bool semibold) {
    return ui::uiFont(pixelSize(style), semibold ? QFont::DemiBold : QFont::Normal);
}

QColor PanelStyle::color(TextRole role) {
    switch (role) {
    case TextRole::primary:
        return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.85f);
    case TextRole::secondary:
        return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.55f);
    case TextRole::tertiary:
        return ui::SystemColor::tertiaryLabel();
    }
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.85f);
}

QColor PanelStyle::background() {
    return QColor::fromRgbF(0.10f, 0.10f, 0.11f, 1.0f);
}

QColor PanelStyle::chevronColor() {
    // The two opacities are multiplied into one alpha, 0.55 * 0.55 = 0.3025, so a single blend
    // gives the dimmed secondary colour.
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.55f * 0.55f);
}

// ---- PanelLabel ----

PanelLabel::PanelLabel(QWidget* parent) : PanelLabel(QString(), parent) {}

PanelLabel::PanelLabel(const QString& text, QWidget* parent)
    : QLabel(parent), m_color(PanelStyle::color(TextRole::primary)) {
    // Everything a row shows may come from outside (process names): never markup, never links.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFont(PanelStyle::font(TextStyle::body));
    setText(text);
    // m_color already holds this colour, but the palette does not. setTextColor has no early
    // return, so this call brings the two together.
    setTextColor(m_color);
}

void PanelLabel::setMaxLines(int lines) {
    // A negative count becomes 0, which means no limit.
    lines = std::max(lines, 0);
    if (lines == m_maxLines) return;
    m_maxLines = lines;
    updateGeometry();
    update();
}

// paintEvent uses m_color; the palette gets the same colour so that code reading the palette sees
// what is drawn.
void PanelLabel::setTextColor(const QColor& color) {
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
    update();
}

// Compares font, colour and text one by one, so applying an unchanged state causes neither a new
// layout nor a repaint. Alignment and line limit stay as they were. The row that owns the label
// must lay out again afterwards, since this resizes nothing.
void PanelLabel::applyText(const PanelText& text) {
    const QFont f = PanelStyle::font(text.style, text.semibold);
    if (font() != f) setFont(f);
    const QColor c = PanelStyle::color(text.role);
    if (m_color != c) setTextColor(c);
    if (this->text() != text.text) setText(text.text);
}

// Replaces characters one for one, so the length stays the same and "a\r\nb" is shown with two
// spaces. text() keeps the original, which is what the setters compare against.
QString PanelLabel::displayText() const {
    QString s = text();
    for (QChar& c : s) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return s;
}

int PanelLabel::naturalWidth() const {
    const QString s = displayText();
    if (s.isEmpty()) return 0;
    // Measured the way the lines are laid out, so a text given its natural width stays on one line.
    QTextLayout layout(s, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal w = 0;
    if (line.isValid()) {
        line.setNumColumns(static_cast<int>(s.size()));
        w = line.naturalTextWidth();
    }
    layout.endLayout();
    // Takes the larger of the two measures and then rounds up, so 40.2 and 40.6 give 41. A result
    // too small by a fraction could push the last word onto a second line.
    return ceilToInt(std::max(w, QFontMetricsF(font()).horizontalAdvance(s)));
}

// The one place where text is broken into lines. heightForWidth, displayedLines and paintEvent all
// use it, so the height asked for matches the lines drawn. Empty text gives an empty list, which
// the callers handle themselves.
QList<PanelLabel::Line> PanelLabel::layoutLines(int width) const {
    QList<Line> lines;
    const QFontMetricsF fm(font());
    const QString s = displayText();
    if (s.isEmpty()) return lines;
    // A width of zero or less is laid out as 1 px, so that the layout has a positive width to work
    // with.
    const qreal w = std::max(1, width);

    QTextLayout layout(s, font());
    QTextOption option;
    // Breaks between words where it can, but splits a single word that is wider than the label
    // instead of letting it run over the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(w);
        // With a limit of 2 and one line already stored, 1 + 1 == 2 marks this line as the last
        // one. A limit of 0 never marks any.
        const bool last = m_maxLines > 0 && lines.size() + 1 == m_maxLines;
        const int start = line.textStart();
        const int end = start + line.textLength();
        if (last && end < s.size()) {
            // More text than lines: the last line takes the rest, cut with an ellipsis.
            const QString rest = s.mid(start);
            // Elides the whole remainder, not just this line's piece: the piece alone fits the
            // width, so it would get no ellipsis and the cut would not show.
            const QString cut = fm.elidedText(rest, Qt::ElideRight, w);
            lines.append({cut, fm.horizontalAdvance(cut), line.height()});
            break;
        }
        QString piece = s.mid(start, end - start);
        // Trailing spaces at a wrap point take no room at the edge.
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
        // The width is kept for alignment in paintEvent and capped at the label's width.
        lines.append({piece, std::min<qreal>(line.naturalTextWidth(), w), line.height()});
        if (last) break;
    }
    layout.endLayout();
    return lines;
}

QStringList PanelLabel::displayedLines(int width) const {
    QStringList out;
    for (const Line& line : layoutLines(width))
        out.append(line.text);
    return out;
}

int PanelLabel::heightForWidth(int width) const {
    const QList<Line> lines = layoutLines(width);
    // Empty text still takes one line of the font, so a row does not collapse while its text is
    // blank.
    if (lines.isEmpty()) return ceilToInt(QFontMetricsF(font()).height());
    qreal h = 0;
    for (const Line& line : lines)
        h += line.height;
    // Rounds the sum once and not each line: two lines of 15.3 need 31 px, not 32.
    return ceilToInt(h);
}

QSize PanelLabel::sizeHint() const {
    const int w = naturalWidth();
    return {w, heightForWidth(std::max(w, 1))};
}

// The label may shrink to the width of an ellipsis, or of its text if that is narrower; an empty
// one may shrink to 0. The height is that of the unwrapped text, because the height at the minimum
// width would be far too tall.
QSize PanelLabel::minimumSizeHint() const {
    const int w =
        std::min(naturalWidth(), ceilToInt(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…"))));
    return {w, heightForWidth(std::max(naturalWidth(), 1))};
}

// Replaces QLabel's painting entirely, since QLabel knows nothing of the line limit or the
// ellipsis.
void PanelLabel::paintEvent(QPaintEvent*) {
    const QList<Line> lines = layoutLines(width());
    if (lines.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(m_color);
    const QFontMetricsF fm(font());
    const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
    qreal y = 0;
    for (const Line& line : lines) {
        qreal x = 0;
        if (h & Qt::AlignRight)
            x = width() - line.width;
        else if (h & Qt::AlignHCenter)
            x = (width() - line.width) / 2;
        // drawText expects the baseline, hence the ascent added to the top of the line. In a 100
        // px label a 60 px line starts at 40 when right-aligned and at 20 when centred. A line
        // wider than the label starts at 0, so its beginning stays visible.
        p.drawText(QPointF(std::max<qreal>(x, 0), y + fm.ascent()), line.text);
        y += line.height;
    }
}

void PanelLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new font changes the size hints, so the parent layout has to ask for them again.
    if (event->type() == QEvent::FontChange) updateGeometry();
}

// ---- PanelIconView ----

PanelIconView::PanelIconView(QSize size, QWidget* parent) : QWidget(parent), m_size(size) {
    setFixedSize(size);
    // Clicks pass through to the widget underneath, so an icon does not swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Symbol and icon exclude each other: each setter clears the other one, and paintEvent looks at
// the symbol first. With neither set, nothing is drawn.
void PanelIconView::setSymbol(const QString& name, const QColor& tint) {
    if (m_symbol == name && m_tint == tint && m_icon.isNull()) return;
    m_symbol = name;
    m_tint = tint;
    m_icon = QIcon();
    update();
}

void PanelIconView::setIcon(const QIcon& icon) {
    m_icon = icon;
    m_symbol.clear();
    update();
}

void PanelIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
    const QRect r(QPoint(0, 0), m_size);
    if (!m_symbol.isEmpty()) {
        const QPixmap pm = ui::icon(m_symbol, m_tint, m_size, dpr);
        p.drawPixmap(r, pm);
    } else if (!m_icon.isNull()) {
        m_icon.paint(&p, r);
    }
}

// ---- SplitRow ----

SplitRow::SplitRow(int minGap, Qt::Alignment verticalAlignment, int verticalPadding, QWidget* parent)
    : QWidget(parent), m_leading(new PanelLabel(this)), m_trailing(new PanelLabel(this)),
      m_chevron(new PanelIconView(QSize(VolkoMenuAction::kChevronSize, VolkoMenuAction::kChevronSize), this)),
      m_minGap(minGap), m_padding(verticalPadding), m_vAlign(verticalAlignment & Qt::AlignVertical_Mask) {
    installPanelAccessibility();
    m_trailing->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_chevron->setSymbol(QStringLiteral("chevron.right"), PanelStyle::chevronColor());
    m_chevron->hide();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Changes nothing and only computes, so heightForWidth can ask about widths the row does not have
// yet, and relayout then gets the same answer for the real width.
SplitRow::Geometry SplitRow::geometryFor(int width) const {
    Geometry g;
    width = std::max(width, 0);
    const bool hasTrailing = m_trailingShown;
    const int chevW = m_chevronShown ? VolkoMenuAction::kChevronSize : 0;
    const int trailNat = hasTrailing ? m_trailing->naturalWidth() : 0;
    // An empty trailing text takes no room, so the gap before the chevron goes with it.
    const int chevGap = (m_chevronShown && hasTrailing && trailNat > 0) ? 8 : 0;
    // Room left for the two texts. At width 200 with a gap of 12, a chevron of 11 and its gap of
    // 8, that is 169.
    const int avail = std::max(0, width - m_minGap - chevW - chevGap);
    const int leadNat = m_leading->naturalWidth();

    int leadW = leadNat;
    int trailW = trailNat;
    if (leadNat + trailNat > avail) {
        // The trailing text may wrap; it keeps at least half the room, or all it needs.
        const int floorW = std::min(trailNat, avail / 2);
        // With 169 px available, texts of 100 and 120 become 85 and 84: the trailing one gets its
        // floor of half the room. Texts of 40 and 200 become 40 and 129, since the short leading
        // text leaves more than half. floorW is never above trailNat, so the bounds of the clamp
        // are in order.
        trailW = std::clamp(avail - leadNat, floorW, std::max(floorW, trailNat));
        leadW = std::max(0, avail - trailW);
    }

    const int leadH = m_leading->heightForWidth(std::max(leadW, 1));
    const int trailH = hasTrailing ? m_trailing->heightForWidth(std::max(trailW, 1)) : 0;
    const int chevH = m_chevronShown ? VolkoMenuAction::kChevronSize : 0;
    const int contentH = std::max({leadH, trailH, chevH});

    // Centres a part within the tallest one unless the row is top-aligned: with padding 4 and
    // content 32, a 16 px part starts at 12, or at 4 when top-aligned.
    const auto top = [&](int h) { return m_padding + (m_vAlign & Qt::AlignTop ? 0 : (contentH - h) / 2); };
    g.leading = QRect(0, top(leadH), leadW, leadH);
    const int chevX = width - chevW;
    if (m_chevronShown) g.chevron = QRect(chevX, top(chevH), chevW, chevH);
    // Placed from the right edge inwards, so spare width ends up between the two texts.
    if (hasTrailing) g.trailing = QRect(chevX - chevGap - trailW, top(trailH), trailW, trailH);
    g.height = contentH + 2 * m_padding;
    return g;
}

int SplitRow::heightForWidth(int width) const {
    return geometryFor(width).height;
}

// Adds up the same parts that geometryFor subtracts, so at this width the texts fill the available
// room exactly and neither has to wrap. Keep the two in step when a part or gap changes.
QSize SplitRow::sizeHint() const {
    const int chevW = m_chevronShown ? VolkoMenuAction::kChevronSize : 0;
    const int trailNat = m_trailingShown ? m_trailing->naturalWidth() : 0;
    const int chevGap = (m_chevronShown && trailNat > 0) ? 8 : 0;
    const int w = m_leading->naturalWidth() + m_minGap + trailNat + chevGap + chevW;
    return {w, heightForWidth(w)};
}

// Both texts may shrink to nothing, so only the gap and the chevron count in the width. The height
// is taken at the preferred width, where nothing wraps.
QSize SplitRow::minimumSizeHint() const {
    const int w = m_minGap + (m_chevronShown ? VolkoMenuAction::kChevronSize : 0);
    return {w, heightForWidth(sizeHint().width())};
}

void SplitRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Moves the children by hand. It must follow a change of text, font or shown part, since the
// labels do not tell the row about it. Parts that are not shown get an empty rectangle and are
// hidden.
void SplitRow::relayout() {
    const Geometry g = geometryFor(width());
    m_leading->setGeometry(g.leading);
    m_trailing->setGeometry(g.trailing);
    m_trailing->setVisible(m_trailingShown);
    m_chevron->setGeometry(g.chevron);
    m_chevron->setVisible(m_chevronShown);
    // The height may differ after the change, so the parent is asked to query it again.
    updateGeometry();
}

void SplitRow::setTrailingShown(bool shown) {
    if (m_trailingShown == shown) return;
    m_trailingShown = shown;
    relayout();
}

void SplitRow::setChevronShown(bool shown) {
    if (m_chevronShown == shown) return;
    m_chevronShown = shown;
    relayout();
}

// ---- LabelValueRow ----

void LabelValueRow::setLabel(const QString& label) {
    if (leadingLabel()->text() == label) return;
    leadingLabel()->setText(label);
    relayout();
    notifyAccessible(this, QAccessible::NameChanged);
}

void LabelValueRow::setValue(const QString& value) {
    if (trailingLabel()->text() == value) return;
    trailingLabel()->setText(value);
    relayout();
    // The accessible object gives the value as its description, hence this event and not
    // NameChanged.
    notifyAccessible(this, QAccessible::DescriptionChanged);
}

// Takes the old texts and fonts first, because applyText overwrites them. A change of colour alone
// skips the relayout: it moves nothing, and the label repaints itself.
void LabelValueRow::applyTexts(const PanelText& label, const PanelText& value) {
    const QString oldLabel = this->label();
    const QString oldValue = this->value();
    const QFont oldLabelFont = leadingLabel()->font();
    const QFont oldValueFont = trailingLabel()->font();
    leadingLabel()->applyText(label);
    trailingLabel()->applyText(value);
    if (oldLabel != this->label() || oldValue != this->value() || oldLabelFont != leadingLabel()->font() ||
        oldValueFont != trailingLabel()->font())
        relayout();
    if (oldLabel != this->label()) notifyAccessible(this, QAccessible::NameChanged);
    if (oldValue != this->value()) notifyAccessible(this, QAccessible::DescriptionChanged);
}

// ---- VolkoMainRow ----

VolkoMainRow::VolkoMainRow(const QString& label, const QString& value, bool emphasizeValue, QWidget* parent)
    : LabelValueRow(kMinGap, Qt::AlignVCenter, 0, parent), m_emphasize(!emphasizeValue) {
    leadingLabel()->applyText({label, TextRole::primary, TextStyle::body, false});
    trailingLabel()->setMaxLines(2);
    trailingLabel()->setText(value);
    // m_emphasize was initialised to the opposite value, so this call gets past the early return
    // and really sets the value's colour and weight.
    setEmphasizeValue(emphasizeValue);
    relayout();
}

void VolkoMainRow::setEmphasizeValue(bool emphasize) {
    if (m_emphasize == emphasize) return;
    m_emphasize = emphasize;
    // Hands the current text back unchanged, so only colour and weight differ. Semibold text can
    // be wider, which is why a relayout follows.
    trailingLabel()->applyText({trailingLabel()->text(), emphasize ? TextRole::primary : TextRole::secondary,
                                TextStyle::body, emphasize});
    relayout();
}

void VolkoMainRow::apply(const PanelRow& row) {
    // Set directly, because applyTexts already brings the style. Going through setEmphasizeValue
    // would replace the role given by the view state.
    m_emphasize = row.value.semibold;
    applyTexts(row.label, row.value);
}

// ---- VolkoDetailRow ----

VolkoDetailRow::VolkoDetailRow(const QString& label, const QString& value, QWidget* parent)
    : LabelValueRow(kMinGap, Qt::AlignTop, 0, parent) {
    leadingLabel()->applyText({label, TextRole::secondary, TextStyle::callout, false});
    trailingLabel()->applyText({value, TextRole::secondary, TextStyle::callout, false});
    trailingLabel()->setMaxLines(2);
    // Comes last because fonts, texts and the line limit all feed into the heights.
    relayout();
}

void VolkoDetailRow::apply(const PanelRow& row) { applyTexts(row.label, row.value); }

// ---- VolkoSeparator ----

VolkoSeparator::VolkoSeparator(QWidget* parent) : QWidget(parent) {
    installPanelAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

QColor VolkoSeparator::upperColor() {
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.17f);
}

QColor VolkoSeparator::lowerColor() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.10f);
}

void VolkoSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Of the 6 px height, rows 0 and 1 stay empty, row 2 is dark, row 3 is light, and rows 4 and 5
    // stay empty.
    p.fillRect(QRect(0, kPadding, width(), 1), upperColor());
    p.fillRect(QRect(0, kPadding + 1, width(), 1), lowerColor());
}

// ---- VolkoMenuAction ----

class VolkoMenuAction::Row final : public SplitRow {
public:
    explicit Row(QWidget* parent)
        : SplitRow(VolkoMenuAction::kMinGap, Qt::AlignVCenter, VolkoMenuAction::kPadding, parent) {
        // Mouse events skip this widget and its labels and reach the button below, so a click on
        // the text counts like one on the empty middle.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        leadingLabel()->applyText({QString(), TextRole::primary, TextStyle::body, false});
        trailingLabel()->applyText({QString(), TextRole::secondary, TextStyle::body, false});
        trailingLabel()->setMaxLines(2);
    }
    using SplitRow::relayout;
    using SplitRow::setChevronShown;
    using SplitRow::setTrailingShown;
};

VolkoMenuAction::VolkoMenuAction(const QString& title, const std::optional<QString>& trailing,
                                 bool showChevron, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_row(new Row(this)), m_action(std::move(action)) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setTitle(title);
    m_trailing = std::nullopt;
    // SplitRow starts with the trailing part shown. Without this line, setTrailing(nullopt) would
    // find nothing changed, return early and leave an empty trailing label visible.
    m_row->setTrailingShown(false);
    setTrailing(trailing);
    // Stored inverted so that the next call is not taken for a repeat.
    m_showChevron = !showChevron;
    setShowChevron(showChevron);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Reads m_action at the time of the click, so setAction works without a new connection,
        // and an empty action does nothing.
        if (m_action) m_action();
    });
}

QString VolkoMenuAction::title() const {
    return m_row->leadingLabel()->text();
}

SplitRow* VolkoMenuAction::row() const {
    return m_row;
}

void VolkoMenuAction::setTitle(const QString& title) {
    // The title is stored twice, in the drawn label and as the button's own text. Both are
    // compared so that neither can lag behind.
    if (m_row->leadingLabel()->text() == title && text() == title) return;
    m_row->leadingLabel()->setText(title);
    setText(title); // the accessible name
    m_row->relayout();
    updateGeometry();
}

// No value and an empty string are different states: the first hides the trailing label, the
// second keeps it shown but blank.
void VolkoMenuAction::setTrailing(const std::optional<QString>& trailing) {
    if (m_trailing == trailing) return;
    m_trailing = trailing;
    m_row->trailingLabel()->setText(trailing.value_or(QString()));
    // The button's name is its title; the trailing text is what it currently says beside it.
    setAccessibleDescription(trailing.value_or(QString()));
    m_row->setTrailingShown(trailing.has_value());
    // Needed even after setTrailingShown, which returns early when the text changed but was
    // already visible.
    m_row->relayout();
    updateGeometry();
}

void VolkoMenuAction::setShowChevron(bool show) {
    if (m_showChevron == show) return;
    m_showChevron = show;
    m_row->setChevronShown(show);
    updateGeometry();
}

void VolkoMenuAction::setAction(std::function<void()> action) {
    m_action = std::move(action);
}

void VolkoMenuAction::apply(const PanelActionRow& row) {
    m_row->leadingLabel()->applyText(row.title);
    if (text() != row.title.text) setText(row.title.text);
    // Style and colour are set here, because setTrailing handles only the text, its visibility and
    // the description.
    if (row.trailing) m_row->trailingLabel()->applyText(*row.trailing);
    setTrailing(row.trailing ? std::optional<QString>(row.trailing->text) : std::nullopt);
    setShowChevron(row.showChevron);
    // Unconditional, since a new font on either label changes the widths without passing through a
    // setter that lays out.
    m_row->relayout();
    updateGeometry();
}

int VolkoMenuAction::heightForWidth(int width) const {
    return m_row->heightForWidth(width);
}

QSize VolkoMenuAction::sizeHint() const {
    return m_row->sizeHint();
}

QSize VolkoMenuAction::minimumSizeHint() const {
    return m_row->minimumSizeHint();
}

// The override has to exist even though it is empty: paintEvent is pure virtual in
// QAbstractButton.
void VolkoMenuAction::paintEvent(QPaintEvent*) {
    // Plain: no bezel, no background, no highlight; the row draws the texts.
}

void VolkoMenuAction::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The row fills the whole button, which is why the size methods can simply forward to it. The
    // resize in turn makes the row lay out its parts.
    m_row->setGeometry(rect());
}

// ---- TopAppRowView ----

TopAppRowView::TopAppRowView(const TopAppRow& row, IconProvider icons, QWidget* parent)
    : QWidget(parent), m_icons(std::move(icons)),
      m_icon(new PanelIconView(QSize(kIconSize, kIconSize), this)), m_name(new PanelLabel(this)),
      m_energy(new PanelLabel(this)) {
    installPanelAccessibility();
    m_name->setMaxLines(1);
    m_energy->setMaxLines(1);
    m_energy->setAlignment(Qt::AlignRight | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row = row;
    m_name->applyText(row.name);
    m_energy->applyText(row.energyWord);
    // loadIcon reads m_row and m_icons, so both must be set before this call. Positions follow
    // with the first resize event.
    loadIcon();
}

void TopAppRowView::apply(const TopAppRow& row) {
    // Both comparisons must run before m_row is overwritten. The icon provider is asked again only
    // if one of its inputs changed, not at each refresh.
    const bool iconChanged =
        row.path != m_row.path || row.name.text != m_row.name.text || row.hasOwnIcon != m_row.hasOwnIcon;
    const bool textChanged = !(row.name == m_row.name) || !(row.energyWord == m_row.energyWord);
    // Stored even when nothing visible differs, so that pid() and state() stay current.
    m_row = row;
    m_name->applyText(row.name);
    m_energy->applyText(row.energyWord);
    if (iconChanged) loadIcon();
    if (textChanged) {
        updateGeometry();
        relayout();
        notifyAccessible(this, QAccessible::NameChanged);
        notifyAccessible(this, QAccessible::DescriptionChanged);
    }
}

void TopAppRowView::loadIcon() {
    // An entry without an executable on disk shows the generic application icon.
    QIcon icon;
    // The provider is tested before the call, because calling an empty std::function throws.
    if (m_row.hasOwnIcon && m_icons) icon = m_icons(m_row.path, m_row.name.text);
    if (icon.isNull()) icon = ui::genericAppIcon();
    m_icon->setIcon(icon);
}

QSize TopAppRowView::sizeHint() const {
    // The extra pixel keeps the measured width above zero for an empty text and gives the single
    // line some slack.
    const int h = std::max({kIconSize, m_name->heightForWidth(m_name->naturalWidth() + 1),
                            m_energy->heightForWidth(m_energy->naturalWidth() + 1)});
    return {kIconSize + kSpacing + m_name->naturalWidth() + kMinGap + m_energy->naturalWidth(), h};
}

// Leaves out the name, which is the part that gives way. With a 30 px energy word the minimum is
// 24 + 8 + 8 + 30 = 70.
QSize TopAppRowView::minimumSizeHint() const {
    return {kIconSize + kSpacing + kMinGap + m_energy->naturalWidth(), sizeHint().height()};
}

void TopAppRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// The energy word gets its room first and the name takes the rest. At width 120 with a 30 px word,
// the name gets 50 px from x = 32 and the word starts at 90; a longer name is cut with an
// ellipsis. At width 60 the word is held to 20 px and the name to 0.
void TopAppRowView::relayout() {
    const int h = height();
    const int energyW =
        std::min(m_energy->naturalWidth(), std::max(0, width() - kIconSize - kSpacing - kMinGap));
    const int nameX = kIconSize + kSpacing;
    const int nameW = std::max(0, width() - nameX - kMinGap - energyW);
    const int nameH = m_name->heightForWidth(std::max(nameW, 1));
    const int energyH = m_energy->heightForWidth(std::max(energyW, 1));
    m_icon->setGeometry(0, (h - kIconSize) / 2, kIconSize, kIconSize);
    m_name->setGeometry(nameX, (h - nameH) / 2, nameW, nameH);
    m_energy->setGeometry(width() - energyW, (h - energyH) / 2, energyW, energyH);
}

} // namespace tessal
