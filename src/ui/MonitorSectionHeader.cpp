/*
 * Lays out and paints the clickable row of a card: icon, title, summary and chevron from left to
 * right. setContents() is the one way in for data; it compares the new values with the old, then
 * asks for layout, repaint and accessibility events only as far as they are needed. The size hints
 * and paintEvent() add up the same paddings, gaps and fixed widths, so a change to one has to be
 * made in the other.
 */
#include "ui/MonitorSectionHeader.h"

#include "ui/AccessibleEvents.h"
#include "ui/CardLayout.h"
#include "ui/CardSupport.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Tokens.h"

#include <QAccessible>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tessal::ui {

using namespace cardsupport;

namespace {

constexpr double kHeaderPadV = 12;
constexpr double kHeaderSpacing = 10;
constexpr double kHeaderSpacerMin = 8;
constexpr double kHeaderIconFrame = 18;
constexpr double kHeaderIconSide = 12;
constexpr double kChevronSide = 10;

QFont headerTitleFont() {
    return uiFont(13, QFont::DemiBold);
}
QFont headerSummaryFont() {
    return uiFont(12);
}

QString chevronFor(bool expanded) {
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

// Centres a square icon in its frame. The pixmap is requested for the given device pixel ratio,
// and the null source rectangle makes Qt draw all of it.
void drawIcon(QPainter& p, const QString& name, const QColor& tint, const QRectF& frame, double side,
              qreal dpr) {
    const QPointF topLeft(frame.center().x() - side / 2, frame.center().y() - side / 2);
    const int s = static_cast<int>(std::lround(side));
    p.drawPixmap(QRectF(topLeft, QSizeF(side, side)), icon(name, tint, QSize(s, s), dpr), QRectF());
}

} // namespace

MonitorSectionHeader::MonitorSectionHeader(QWidget* parent) : QAbstractButton(parent) {
    installCardAccessibility();
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MonitorSectionHeader::setContents(const QString& icon, const QString& title, const QString& summary,
                                       bool expanded) {
    // The title is compared in its capitalised form, the one that is stored; comparing the raw
    // text would report a change on every call whose title is altered by capitalising.
    const QString shown = capitalisedTitle(title);
    const bool nameChanged = shown != m_title;
    const bool valueChanged = summary != m_summary;
    const bool stateChanged = expanded != m_expanded;
    if (!nameChanged && !valueChanged && !stateChanged && icon == m_icon) return;
    // The icon sits in a frame of fixed width and the chevron has a fixed side, so only the two
    // texts can alter the size.
    const bool sizeChanged = nameChanged || valueChanged;
    m_icon = icon;
    m_title = shown;
    m_summary = summary;
    m_expanded = expanded;
    if (sizeChanged) updateGeometry();
    update();
    // The events go out after the fields are assigned, so a screen reader that queries the header
    // in response gets the new texts.
    if (nameChanged) notifyAccessible(this, QAccessible::NameChanged);
    if (valueChanged) notifyAccessible(this, QAccessible::ValueChanged, m_summary);
    if (stateChanged) {
        // These bits name the states that changed, not their new values. Expanded and collapsed
        // flip together, so both are set whichever way the card went.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        if (QAccessible::isActive()) {
            QAccessibleStateChangeEvent e(this, changed);
            QAccessible::updateAccessibility(&e);
        }
    }
}

QSize MonitorSectionHeader::sizeHint() const {
    // Five parts (icon, title, spacer, summary, chevron) have four gaps between them. Apart from
    // the side paddings and the texts that makes 18 + 8 + 10 + 4 * 10 = 76, the same amount
    // paintEvent() takes off, so at this width neither text is cut.
    const double w = 2 * kHeaderPadH + kHeaderIconFrame + widthOf(headerTitleFont(), m_title) +
                     kHeaderSpacerMin + widthOf(headerSummaryFont(), m_summary) + kChevronSide +
                     4 * kHeaderSpacing;
    return {static_cast<int>(std::ceil(w)), minimumSizeHint().height()};
}

QSize MonitorSectionHeader::minimumSizeHint() const {
    // The row is as high as its tallest part plus 24 of padding. The chevron, at 10, is lower than
    // the icon and needs no entry. sizeHint() takes its height from here, and the Fixed vertical
    // policy holds the row to it.
    const double content =
        std::max({lineHeightOf(headerTitleFont()), lineHeightOf(headerSummaryFont()), kHeaderIconSide});
    // The texts are left out, since both can be elided down to nothing.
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
    // With 100 free, a title of 70 and a summary of 50, the title gets 70 and the summary is
    // elided to 30. A title of 120 takes all 100 and leaves the summary 0.
    const double titleWidth = std::min(widthOf(headerTitleFont(), m_title), free);
    const double summaryWidth =
        std::min(widthOf(headerSummaryFont(), m_summary), std::max(free - titleWidth, 0.0));
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    p.setPen(Palette::labelPrimary());
    // The extra 0.5 is slack for rounding, so a text given exactly its own width is not elided.
    drawText(p, QRectF(x, top, titleWidth + 0.5, rowHeight), flags | Qt::AlignLeft,
             elided(headerTitleFont(), m_title, titleWidth + 0.5), headerTitleFont());
    p.setPen(Palette::labelSecondary());
    drawText(p, QRectF(textRight - summaryWidth - 0.5, top, summaryWidth + 0.5, rowHeight),
             flags | Qt::AlignRight, elided(headerSummaryFont(), m_summary, summaryWidth + 0.5),
             headerSummaryFont());
}

} // namespace tessal::ui
