#pragma once

#include "panel/PanelIconView.h"
#include "panel/PanelLabel.h"
#include "panel/PanelViewState.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>

namespace tessal {

// One entry of the top-apps list: the app's icon at 24 × 24, 8 px, the process name (callout,
// secondary, one line, cut with an ellipsis), a gap of at least 8 px, the energy word. It reads as
// one list item: the process name with the energy word.
class TopAppRowView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 24;
    static constexpr int kSpacing = 8;
    static constexpr int kMinGap = 8;

    // Gives the icon of an entry with an executable on disk, from its path and name. Entries without one
    // (and a null answer) show the generic application icon.
    using IconProvider = std::function<QIcon(const QString& path, const QString& name)>;

    TopAppRowView(const TopAppRow& row, IconProvider icons, QWidget* parent = nullptr);

    qint32 pid() const { return m_row.pid; }
    const TopAppRow& state() const { return m_row; }
    PanelLabel* nameLabel() const { return m_name; }
    PanelLabel* energyLabel() const { return m_energy; }
    PanelIconView* iconView() const { return m_icon; }

    // Updates the texts and, when the path or name changed, the icon.
    void apply(const TopAppRow& row);

    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void loadIcon();

    TopAppRow m_row;
    IconProvider m_icons;
    PanelIconView* m_icon;
    PanelLabel* m_name;
    PanelLabel* m_energy;
};

} // namespace tessal
