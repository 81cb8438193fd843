/*
 * Wraps, cuts and draws plain text itself instead of leaving that to QLabel. layoutLines() alone
 * decides the lines; displayedLines(), heightForWidth() and paintEvent() all use its result, so
 * the height reported for a width fits what is drawn at it. The lines depend on the text, the font
 * and m_maxLines, so a change to one of these has to reach the parent layout as well as the
 * screen.
 */
#include "panel/PanelLabel.h"

#include "panel/PanelStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace tessal {

namespace {

// Rounds up so that a fraction of a pixel is not cut off: 41.2 becomes 42. The cap comes before
// the cast, which would be undefined for a value outside int.
int ceilToInt(qreal v) {
    // Widths and heights of a few lines of text: far inside int, but never trust a NaN.
    if (!std::isfinite(v) || v <= 0) return 0;
    return static_cast<int>(std::ceil(std::min<qreal>(v, 1.0e6)));
}

} // namespace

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
    setTextColor(m_color);
}

// A negative count becomes 0, meaning no limit. The new limit can change the height, so the layout
// is told as well as the painter.
void PanelLabel::setMaxLines(int lines) {
    lines = std::max(lines, 0);
    if (lines == m_maxLines) return;
    m_maxLines = lines;
    updateGeometry();
    update();
}

// paintEvent() draws with m_color; the palette is kept in step for code that reads the colour from
// there.
void PanelLabel::setTextColor(const QColor& color) {
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
    update();
}

// Each part is compared first, so applying an unchanged text again causes no new layout or
// repaint.
void PanelLabel::applyText(const PanelText& text) {
    const QFont f = PanelStyle::font(text.style, text.semibold);
    if (font() != f) setFont(f);
    const QColor c = PanelStyle::color(text.role);
    if (m_color != c) setTextColor(c);
    if (this->text() != text.text) setText(text.text);
}

// Replaces one character by one space, so the length stays the same: "a\r\nb" is drawn with two
// spaces. text() itself is left as it was.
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
    // The larger of the two measurements is rounded up, because a width short by a fraction would
    // push the last word onto a second line.
    return ceilToInt(std::max(w, QFontMetricsF(font()).horizontalAdvance(s)));
}

QList<PanelLabel::Line> PanelLabel::layoutLines(int width) const {
    QList<Line> lines;
    const QFontMetricsF fm(font());
    const QString s = displayText();
    if (s.isEmpty()) return lines;
    // A zero or negative width counts as 1, so the layout always has a positive width to work
    // with.
    const qreal w = std::max(1, width);

    QTextLayout layout(s, font());
    QTextOption option;
    // Breaks between words, and inside a word only when it does not fit on a line by itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(w);
        // With a limit of 2 this is true once one line is stored (1 + 1 == 2). With 0 it stays
        // false and the loop runs until the text is used up.
        const bool last = m_maxLines > 0 && lines.size() + 1 == m_maxLines;
        const int start = line.textStart();
        const int end = start + line.textLength();
        if (last && end < s.size()) {
            // More text than lines: the last line takes the rest, cut with an ellipsis.
            const QString rest = s.mid(start);
            const QString cut = fm.elidedText(rest, Qt::ElideRight, w);
            lines.append({cut, fm.horizontalAdvance(cut), line.height()});
            break;
        }
        QString piece = s.mid(start, end - start);
        // Trailing spaces at a wrap point take no room at the edge.
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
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
    // An empty label still takes the height of one line.
    if (lines.isEmpty()) return ceilToInt(QFontMetricsF(font()).height());
    qreal h = 0;
    for (const Line& line : lines)
        h += line.height;
    return ceilToInt(h);
}

QSize PanelLabel::sizeHint() const {
    const int w = naturalWidth();
    return {w, heightForWidth(std::max(w, 1))};
}

// Lets a layout squeeze the label down to the width of an ellipsis, or of the text if that is
// narrower. The height is the one at the natural width, so it does not grow as the label narrows;
// heightForWidth() reports that growth.
QSize PanelLabel::minimumSizeHint() const {
    const int w =
        std::min(naturalWidth(), ceilToInt(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…"))));
    return {w, heightForWidth(std::max(naturalWidth(), 1))};
}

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
    // In a label 100 px wide, a 60 px line starts at x = 40 when right-aligned and at 20 when
    // centred. drawText() takes the baseline, hence the ascent added to y.
    for (const Line& line : lines) {
        qreal x = 0;
        if (h & Qt::AlignRight)
            x = width() - line.width;
        else if (h & Qt::AlignHCenter)
            x = (width() - line.width) / 2;
        p.drawText(QPointF(std::max<qreal>(x, 0), y + fm.ascent()), line.text);
        y += line.height;
    }
}

void PanelLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The size hints are computed from the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange) updateGeometry();
}

} // namespace tessal
