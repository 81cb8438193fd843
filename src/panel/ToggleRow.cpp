/*
 * Pairs a stack of two labels with a switch and keeps them in step with a PanelToggle. apply()
 * writes the texts, the accessible texts and the switch's state without a signal; a user's click
 * goes out as toggledByUser.
 */
#include "panel/ToggleRow.h"

#include "panel/PanelLabel.h"
#include "panel/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tessal {

ToggleRow::ToggleRow(QWidget* parent)
    : QWidget(parent), m_title(new PanelLabel(this)), m_caption(new PanelLabel(this)),
      m_switch(new ToggleSwitch(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_caption);
    row->addLayout(texts, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_title->applyText({QString(), TextRole::primary, TextStyle::callout, false});
    m_caption->applyText({QString(), TextRole::secondary, TextStyle::caption2, false});
    m_caption->hide();
    // clicked carries the new state and, unlike toggled, is not emitted by setChecked().
    connect(m_switch, &QAbstractButton::clicked, this, &ToggleRow::toggledByUser);
}

void ToggleRow::apply(const PanelToggle& toggle) {
    m_title->applyText(toggle.title);
    // An empty caption counts as none, so its line takes no height.
    if (toggle.caption && !toggle.caption->text.isEmpty()) {
        m_caption->applyText(*toggle.caption);
        m_caption->show();
    } else {
        m_caption->hide();
    }
    // The switch is what takes the focus: it carries the texts beside it; its state is its value.
    const QString caption = m_caption->isHidden() ? QString() : m_caption->text();
    // Written only when different, so that an unchanged text is not announced again.
    if (m_switch->accessibleName() != toggle.title.text) m_switch->setAccessibleName(toggle.title.text);
    if (m_switch->accessibleDescription() != caption) m_switch->setAccessibleDescription(caption);
    // Compared with the switch itself: if a click turned it on and the state still says off, this
    // turns it back.
    if (m_switch->isChecked() != toggle.on) {
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(toggle.on);
        m_switch->update();
    }
    m_switch->setEnabled(toggle.enabled);
}

} // namespace tessal
