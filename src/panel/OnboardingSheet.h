#pragma once

#include "panel/PanelViewState.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace tessal {

class PanelLabel;

// The welcome sheet, shown as an overlay over the whole menu panel: a dimmed backdrop and, centred on
// it, a card as wide as the panel less 12 px on each side (a separate window would make the popup
// panel close, and a wider card would not fit it). The card: the title, three numbered tips, the
// "local only" line and the full-width "Got it" button, on the card colour with a 0.5 px border and
// 14 px corners. A card taller than the panel scrolls. Clicks on the backdrop do nothing; the
// panel beneath gets none of them.
class OnboardingSheet final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 12;  // between the panel's edges and the card
    static constexpr int kPadding = 22; // inside the card
    static constexpr int kSpacing = 16;
    static constexpr int kTipSpacing = 12;
    static constexpr int kCornerRadius = 14;

    explicit OnboardingSheet(const OnboardingViewState& state, QWidget* parent = nullptr);

    static QColor backdropColor();

    void apply(const OnboardingViewState& state);
    const OnboardingViewState& state() const { return m_state; }

    QWidget* card() const { return m_card; }
    QAbstractButton* gotItButton() const { return m_button; }
    // Every text of the card, in reading order (title, each tip's badge, title and detail, footnote).
    QList<PanelLabel*> textLabels() const;
    // The card's rectangle in the sheet's coordinates (the visible part when it scrolls).
    QRect cardFrame() const;

Q_SIGNALS:
    // "Got it" was pressed.
    void gotIt();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void placeCard();

    OnboardingViewState m_state;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_card = nullptr;
    QAbstractButton* m_button = nullptr;
    QList<PanelLabel*> m_labels;
    // Where the card's top went when the sheet came up: it stays there while the panel beneath
    // settles its height, so "Got it" does not move under the pointer.
    std::optional<int> m_cardTop;
};

} // namespace tessal
