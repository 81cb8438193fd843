/*
 * Splits a row's width between a leading text, an optional trailing text and an optional chevron,
 * and derives the row's height from the result. geometryFor() does the arithmetic and changes
 * nothing; heightForWidth() returns its height, and relayout() applies its rectangles to the child
 * widgets after a resize or when a part is shown or hidden. Code that changes a label directly has
 * to call relayout() itself.
 */
#include "panel/SplitRow.h"

#include "panel/PanelStyle.h"
#include "panel/VolkoMenuAction.h"

#include <QResizeEvent>

#include <algorithm>

namespace tessal {

SplitRow::SplitRow(int minGap, Qt::Alignment verticalAlignment, int verticalPadding, QWidget* parent)
    : QWidget(parent), m_leading(new PanelLabel(this)), m_trailing(new PanelLabel(this)),
      m_chevron(new PanelIconView(QSize(VolkoMenuAction::kChevronSize, VolkoMenuAction::kChevronSize), this)),
      m_minGap(minGap), m_padding(verticalPadding), m_vAlign(verticalAlignment & Qt::AlignVertical_Mask) {
    m_trailing->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_chevron->setSymbol(QStringLiteral("chevron.right"), PanelStyle::chevronColor());
    m_chevron->hide();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

SplitRow::Geometry SplitRow::geometryFor(int width) const {
    Geometry g;
    width = std::max(width, 0);
    const bool hasTrailing = m_trailingShown;
    const int chevW = m_chevronShown ? VolkoMenuAction::kChevronSize : 0;
    const int trailNat = hasTrailing ? m_trailing->naturalWidth() : 0;
    // The 8 px exist only beside a trailing text that has some width, so an empty text leaves no
    // gap before the chevron.
    const int chevGap = (m_chevronShown && hasTrailing && trailNat > 0) ? 8 : 0;
    const int avail = std::max(0, width - m_minGap - chevW - chevGap);
    const int leadNat = m_leading->naturalWidth();

    int leadW = leadNat;
    int trailW = trailNat;
    if (leadNat + trailNat > avail) {
        // The trailing text may wrap; it keeps at least half the room, or all it needs.
        const int floorW = std::min(trailNat, avail / 2);
        // With 180 px of room, natural widths of 150 and 100 give the trailing text its floor of
        // 90 and the leading text 90; widths of 60 and 300 give 120 and 60, as the leading text
        // then fits whole.
        trailW = std::clamp(avail - leadNat, floorW, std::max(floorW, trailNat));
        leadW = std::max(0, avail - trailW);
    }

    const int leadH = m_leading->heightForWidth(std::max(leadW, 1));
    const int trailH = hasTrailing ? m_trailing->heightForWidth(std::max(trailW, 1)) : 0;
    const int chevH = m_chevronShown ? VolkoMenuAction::kChevronSize : 0;
    const int contentH = std::max({leadH, trailH, chevH});

    // Any alignment other than top centres each part by its own height within the tallest one.
    const auto top = [&](int h) { return m_padding + (m_vAlign & Qt::AlignTop ? 0 : (contentH - h) / 2); };
    g.leading = QRect(0, top(leadH), leadW, leadH);
    const int chevX = width - chevW;
    if (m_chevronShown) g.chevron = QRect(chevX, top(chevH), chevW, chevH);
    if (hasTrailing) g.trailing = QRect(chevX - chevGap - trailW, top(trailH), trailW, trailH);
    g.height = contentH + 2 * m_padding;
    return g;
}

int SplitRow::heightForWidth(int width) const {
    return geometryFor(width).height;
}

QSize SplitRow::sizeHint() const {
    const int chevW = m_chevronShown ? VolkoMenuAction::kChevronSize : 0;
    const int trailNat = m_trailingShown ? m_trailing->naturalWidth() : 0;
    const int chevGap = (m_chevronShown && trailNat > 0) ? 8 : 0;
    // At this width the room computed in geometryFor() equals both natural widths together, so
    // neither text is squeezed.
    const int w = m_leading->naturalWidth() + m_minGap + trailNat + chevGap + chevW;
    return {w, heightForWidth(w)};
}

QSize SplitRow::minimumSizeHint() const {
    const int w = m_minGap + (m_chevronShown ? VolkoMenuAction::kChevronSize : 0);
    // The texts may shrink to nothing in width, but the height is the one at the preferred width,
    // not that of the wrapped texts.
    return {w, heightForWidth(sizeHint().width())};
}

void SplitRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SplitRow::relayout() {
    const Geometry g = geometryFor(width());
    m_leading->setGeometry(g.leading);
    m_trailing->setGeometry(g.trailing);
    m_trailing->setVisible(m_trailingShown);
    m_chevron->setGeometry(g.chevron);
    m_chevron->setVisible(m_chevronShown);
    // The height may differ now, so the parent's layout has to ask for the hints again.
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

} // namespace tessal
