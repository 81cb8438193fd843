#pragma once

#include "panel/PanelIconView.h"
#include "panel/PanelLabel.h"

#include <QRect>
#include <QWidget>

namespace tessal {

// The layout the rows share: a leading text, a flexible gap of at least minGap, then an optional
// trailing text and an optional chevron at the trailing edge. When the texts do not fit, the trailing
// text keeps at least half of the room (or all it needs) and wraps onto its lines aligned to the
// trailing edge; the leading text keeps the leading edge and wraps into the rest.
class SplitRow : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        QRect leading;
        QRect trailing; // empty without a trailing text
        QRect chevron;  // empty without a chevron
        int height = 0;
    };

    SplitRow(int minGap, Qt::Alignment verticalAlignment, int verticalPadding, QWidget* parent = nullptr);

    PanelLabel* leadingLabel() const { return m_leading; }
    PanelLabel* trailingLabel() const { return m_trailing; }
    PanelIconView* chevronView() const { return m_chevron; }
    int minGap() const { return m_minGap; }

    // Where each part goes at a width.
    Geometry geometryFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Lays the parts out again after a text or a part changed.
    void relayout();
    void setTrailingShown(bool shown);
    void setChevronShown(bool shown);

private:
    PanelLabel* m_leading;
    PanelLabel* m_trailing;
    PanelIconView* m_chevron;
    int m_minGap;
    int m_padding;
    Qt::Alignment m_vAlign;
    bool m_trailingShown = true;
    bool m_chevronShown = false;
};

} // namespace tessal
