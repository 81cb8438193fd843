#pragma once

#include "panel/PanelViewState.h"
#include "panel/SplitRow.h"

#include <QAbstractButton>
#include <QString>

#include <functional>
#include <optional>

namespace tessal {

// A flat button row: the title (body, primary), a gap of at least 12 px, then the optional trailing
// text (body, secondary) and the optional chevron.right (11 px, secondary at 0.55). No bezel, no
// background, no hover highlight; 4 px above and below; a click anywhere in its rectangle, the empty
// middle included, runs the action.
class VolkoMenuAction final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinGap = 12;
    static constexpr int kPadding = 4;
    static constexpr int kChevronSize = 11;

    VolkoMenuAction(const QString& title, const std::optional<QString>& trailing, bool showChevron,
                    std::function<void()> action, QWidget* parent = nullptr);

    QString title() const;
    std::optional<QString> trailing() const { return m_trailing; }
    bool showChevron() const { return m_showChevron; }
    SplitRow* row() const;

    void setTitle(const QString& title);
    void setTrailing(const std::optional<QString>& trailing);
    void setShowChevron(bool show);
    void setAction(std::function<void()> action);
    // Texts and chevron from the view state; the action stays.
    void apply(const PanelActionRow& row);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Row;
    Row* m_row;
    std::optional<QString> m_trailing;
    bool m_showChevron = false;
    std::function<void()> m_action;
};

} // namespace tessal
