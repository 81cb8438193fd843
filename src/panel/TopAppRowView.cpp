/*
 * Shows one app as an icon, a name and an energy word on a single line, placed by hand without a
 * layout. The constructor and apply() store the row and fill the labels; loadIcon() then reads the
 * stored row, so the row has to be stored first. Positions come from relayout(), which runs on
 * each resize and when apply() finds a changed text.
 */
#include "panel/TopAppRowView.h"

#include "panel/RowAccessible.h"
#include "ui/Icons.h"

#include <QResizeEvent>

#include <algorithm>

namespace tessal {

TopAppRowView::TopAppRowView(const TopAppRow& row, IconProvider icons, QWidget* parent)
    : QWidget(parent), m_icons(std::move(icons)),
      m_icon(new PanelIconView(QSize(kIconSize, kIconSize), this)), m_name(new PanelLabel(this)),
      m_energy(new PanelLabel(this)) {
    // The cast relies on the registered class name matching this class; the pair gives the name
    // and the description from the current label texts.
    registerRowAccessible(QStringLiteral("tessal::TopAppRowView"), QAccessible::ListItem,
                          [](const QWidget* w) {
                              const auto* view = static_cast<const TopAppRowView*>(w);
                              return std::pair(view->nameLabel()->text(), view->energyLabel()->text());
                          });
    m_name->setMaxLines(1);
    m_energy->setMaxLines(1);
    m_energy->setAlignment(Qt::AlignRight | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row = row;
    m_name->applyText(row.name);
    m_energy->applyText(row.energyWord);
    loadIcon();
}

void TopAppRowView::apply(const TopAppRow& row) {
    // Both comparisons need the old row, so they come before m_row is overwritten.
    const bool iconChanged =
        row.path != m_row.path || row.name.text != m_row.name.text || row.hasOwnIcon != m_row.hasOwnIcon;
    const bool textChanged = !(row.name == m_row.name) || !(row.energyWord == m_row.energyWord);
    m_row = row;
    m_name->applyText(row.name);
    m_energy->applyText(row.energyWord);
    if (iconChanged) loadIcon();
    if (textChanged) {
        updateGeometry();
        // A resize event comes only when the size changes, so a new text within the same size
        // needs this call to move the labels.
        relayout();
        notifyAccessible(this, QAccessible::NameChanged);
        notifyAccessible(this, QAccessible::DescriptionChanged);
    }
}

void TopAppRowView::loadIcon() {
    // An entry without an executable on disk shows the generic application icon.
    QIcon icon;
    if (m_row.hasOwnIcon && m_icons) icon = m_icons(m_row.path, m_row.name.text);
    // This also covers an empty provider and a provider that returns a null icon.
    if (icon.isNull()) icon = ui::genericAppIcon();
    m_icon->setIcon(icon);
}

QSize TopAppRowView::sizeHint() const {
    const int h = std::max({kIconSize, m_name->heightForWidth(m_name->naturalWidth() + 1),
                            m_energy->heightForWidth(m_energy->naturalWidth() + 1)});
    return {kIconSize + kSpacing + m_name->naturalWidth() + kMinGap + m_energy->naturalWidth(), h};
}

QSize TopAppRowView::minimumSizeHint() const {
    // The name may shrink to nothing, while the energy word keeps its full width.
    return {kIconSize + kSpacing + kMinGap + m_energy->naturalWidth(), sizeHint().height()};
}

void TopAppRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void TopAppRowView::relayout() {
    const int h = height();
    // The energy word takes its width first and the name gets the rest: at 200 px with a 50 px
    // word, the name has 110 px from x = 32 and the word starts at 150, 8 px after it.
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
