/*
 * Lays out a card with a large figure, up to three text lines and a badge, and updates it from a
 * HeroView. Parts that the view leaves out are hidden, and the layout then gives their room to the
 * rest. The card shape is painted by the widget itself, behind its children.
 */
#include "dashboard/DashboardHero.h"

#include "dashboard/DashboardHelpers.h"
#include "dashboard/TextBadge.h"
#include "panel/PanelLabel.h"
#include "ui/Fonts.h"
#include "ui/Tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tessal::dashboard {

using ui::Palette::border;
using ui::Palette::card;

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
    // Two lines are allowed, so a longer text can wrap in the space left between the figure and
    // the badge.
    for (PanelLabel* l : {m_source, m_package, m_time}) {
        l->setMaxLines(2);
        lines->addWidget(l);
    }
    lines->addStretch(1);
    row->addLayout(lines, 1);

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
    // The badge text never changes after this; apply() only shows or hides it.
    m_pill->setText(DashCopy::heroPill());
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
}

// Each optional text drives both visibility and content. A missing one hides its label and also
// empties it, so no old text stays behind in a hidden label.
void DashboardHero::apply(const HeroView& view) {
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

} // namespace tessal::dashboard
