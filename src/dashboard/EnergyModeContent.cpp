/*
 * Stacks a one-row RowsBox over a link-like button whose drawing is a lambda given to
 * PaintedButton. apply() changes only the row; a click goes to the callback from the constructor.
 */
#include "dashboard/EnergyModeContent.h"

#include "dashboard/DashboardHelpers.h"
#include "dashboard/DashboardModel.h"
#include "dashboard/PaintedButton.h"
#include "dashboard/RowsBox.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Tokens.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace tessal::dashboard {

EnergyModeContent::EnergyModeContent(std::function<void()> openSettings, QWidget* parent) : QWidget(parent) {
    auto* column = vbox(this, 0);
    m_rows = new RowsBox(this);
    column->addWidget(m_rows);
    const QFont font = ui::uiFont(12, QFont::Medium);
    // One text line rounded up, plus the 6 px above and below that the painter takes off again: a
    // 14.3 px line gives 15 + 12 = 27.
    const int height = static_cast<int>(std::ceil(ui::textSize(font, QStringLiteral("Ag")).height())) + 12;
    m_button = new PaintedButton(
        DashCopy::openBatterySettings(), QSize(200, height),
        [font](QPainter& p, const PaintedButton& b) {
            if (b.isDown()) p.setOpacity(0.6);
            p.setPen(ui::Palette::labelPrimary());
            // The right 16 px hold the 10 px arrow and a 6 px gap: at width 200 the text ends at
            // 184 and the arrow starts at 190.
            const QRectF r = QRectF(b.rect()).adjusted(0, 6, -16, -6);
            ui::drawText(p, r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, b.text(), font);
            const QPixmap arrow = ui::icon(QStringLiteral("arrow.up.right"), ui::Palette::labelTertiary(),
                                           QSize(10, 10), p.device()->devicePixelRatioF());
            p.drawPixmap(QPointF(b.width() - 10, (b.height() - 10) / 2.0), arrow);
        },
        this);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_button, &QAbstractButton::clicked, this, [openSettings = std::move(openSettings)] {
        // An empty callback makes the click do nothing.
        if (openSettings) openSettings();
    });
    column->addWidget(m_button);
}

void EnergyModeContent::apply(bool lowPower) {
    m_rows->setRows({energyModeRow(lowPower)});
}

} // namespace tessal::dashboard
