/*
 * Lays out the top bar and updates it in place from a HeaderView. apply() compares the new view
 * with m_view to skip needless work on the symbol and the chip, and stores it only at the end. The
 * layout button keeps no state of its own: a click calls toggleLayout, and its look follows the
 * layoutShown value passed to apply().
 */
#include "dashboard/DashboardHeader.h"

#include "dashboard/DashboardHelpers.h"
#include "dashboard/PaintedButton.h"
#include "dashboard/TextBadge.h"
#include "panel/PanelIconView.h"
#include "panel/PanelLabel.h"
#include "ui/Icons.h"
#include "ui/Tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace tessal::dashboard {

using ui::Palette::border;
using ui::Palette::card;

namespace {

// Scales the alpha the colour already has instead of replacing it: 0.5 scaled by 0.14 gives 0.07,
// while an opaque colour ends at 0.14.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(static_cast<double>(colour.alphaF()) * alpha));
    return colour;
}

} // namespace

DashboardHeader::DashboardHeader(std::function<void()> toggleLayout, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardHeader"));
    auto* row = hbox(this, 10);
    row->setContentsMargins(14, 10, 14, 10);

    m_symbol = new PanelIconView(QSize(22, 16), this);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);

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
    row->addLayout(texts, 1);

    // The look of this badge is set once here; apply() changes only its text and tooltip. The
    // chip's look depends on the tone and is set there.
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
            const QColor fill = m_layoutShown ? ui::Palette::cardElevated() : card();
            paintCardShape(p, QRectF(b.rect()), 8, b.isDown() ? withAlpha(Qt::white, 0.14) : fill);
            const QColor tint = m_layoutShown ? ui::Palette::labelPrimary() : ui::Palette::labelSecondary();
            // The pixmap is requested at the device's pixel ratio to stay sharp on high-density
            // screens. It is placed at (32 - 14) / 2 = 9 pixels from the left and top of a
            // 32-pixel button.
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
    // m_view starts as a default HeaderView, so the first view could equal it. The test for an
    // empty symbol makes sure that the first one is still set.
    if (view.symbol != m_view.symbol || m_symbol->symbol().isEmpty())
        m_symbol->setSymbol(view.symbol, ui::Palette::nGreen());
    setLabelText(m_title, view.title);
    if (view.chip != m_view.chip || m_chip->text().isEmpty()) {
        TextBadge::Look look;
        look.text = toneColor(view.chip.tone);
        // The chip's background is its text colour at 15 percent of that colour's alpha, so one
        // tone decides both.
        look.fill = withAlpha(look.text, 0.15);
        m_chip->setLook(look);
        m_chip->setText(view.chip.text);
    }
    setLabelText(m_summary, view.summary);
    m_pill->setText(view.pill);
    m_pill->setToolTip(view.pillToolTip);
    // The flag is not part of HeaderView, so it needs its own comparison.
    if (layoutShown != m_layoutShown) {
        m_layoutShown = layoutShown;
        m_layoutButton->update();
    }
    // Must come last, since the comparisons above need the previous view.
    m_view = view;
}

void DashboardHeader::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ui::Palette::bg());
}

} // namespace tessal::dashboard
