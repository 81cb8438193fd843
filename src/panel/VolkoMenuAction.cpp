/*
 * Makes a clickable row from a button that paints nothing itself and an inner SplitRow that shows
 * the title, trailing text and chevron. The setters pass each change to the row and then announce
 * a new size hint, while size queries are answered by the row. A click runs the stored action.
 */
#include "panel/VolkoMenuAction.h"

#include <QResizeEvent>

namespace tessal {

class VolkoMenuAction::Row final : public SplitRow {
public:
    explicit Row(QWidget* parent)
        : SplitRow(VolkoMenuAction::kMinGap, Qt::AlignVCenter, VolkoMenuAction::kPadding, parent) {
        // Mouse events pass through to the button underneath, which would otherwise miss clicks on
        // the texts.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        leadingLabel()->applyText({QString(), TextRole::primary, TextStyle::body, false});
        trailingLabel()->applyText({QString(), TextRole::secondary, TextStyle::body, false});
        trailingLabel()->setMaxLines(2);
    }
    using SplitRow::relayout;
    using SplitRow::setChevronShown;
    using SplitRow::setTrailingShown;
};

VolkoMenuAction::VolkoMenuAction(const QString& title, const std::optional<QString>& trailing,
                                 bool showChevron, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_row(new Row(this)), m_action(std::move(action)) {
    // Tab reaches the button, but a mouse click does not give it the focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setTitle(title);
    m_trailing = std::nullopt;
    // A new SplitRow shows its trailing part, and setTrailing() returns early for nullopt, so the
    // part is hidden here first.
    m_row->setTrailingShown(false);
    setTrailing(trailing);
    // Starting from the opposite value makes the setter apply the requested one.
    m_showChevron = !showChevron;
    setShowChevron(showChevron);
    // The action is looked up at click time, so setAction() needs no new connection; an empty one
    // does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
}

QString VolkoMenuAction::title() const {
    return m_row->leadingLabel()->text();
}

SplitRow* VolkoMenuAction::row() const {
    return m_row;
}

void VolkoMenuAction::setTitle(const QString& title) {
    if (m_row->leadingLabel()->text() == title && text() == title) return;
    m_row->leadingLabel()->setText(title);
    setText(title); // the accessible name
    m_row->relayout();
    // The row is not in a layout of the button, so the button itself reports the changed hint to
    // its parent.
    updateGeometry();
}

void VolkoMenuAction::setTrailing(const std::optional<QString>& trailing) {
    if (m_trailing == trailing) return;
    m_trailing = trailing;
    m_row->trailingLabel()->setText(trailing.value_or(QString()));
    // The button's name is its title; the trailing text is what it currently says beside it.
    setAccessibleDescription(trailing.value_or(QString()));
    m_row->setTrailingShown(trailing.has_value());
    // Needed when only the text changed, because setTrailingShown() returns early if the
    // visibility stays the same.
    m_row->relayout();
    updateGeometry();
}

void VolkoMenuAction::setShowChevron(bool show) {
    if (m_showChevron == show) return;
    m_showChevron = show;
    m_row->setChevronShown(show);
    updateGeometry();
}

void VolkoMenuAction::setAction(std::function<void()> action) {
    m_action = std::move(action);
}

void VolkoMenuAction::apply(const PanelActionRow& row) {
    m_row->leadingLabel()->applyText(row.title);
    if (text() != row.title.text) setText(row.title.text);
    // Applied before setTrailing(), which skips an unchanged string and would miss a change of
    // style alone.
    if (row.trailing) m_row->trailingLabel()->applyText(*row.trailing);
    setTrailing(row.trailing ? std::optional<QString>(row.trailing->text) : std::nullopt);
    setShowChevron(row.showChevron);
    m_row->relayout();
    updateGeometry();
}

int VolkoMenuAction::heightForWidth(int width) const {
    return m_row->heightForWidth(width);
}

QSize VolkoMenuAction::sizeHint() const {
    return m_row->sizeHint();
}

QSize VolkoMenuAction::minimumSizeHint() const {
    return m_row->minimumSizeHint();
}

// The override has to exist even when empty, since QAbstractButton leaves paintEvent() pure
// virtual.
void VolkoMenuAction::paintEvent(QPaintEvent*) {
    // Plain: no bezel, no background, no highlight; the row draws the texts.
}

void VolkoMenuAction::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The row fills the button, and its own resize event then places the parts.
    m_row->setGeometry(rect());
}

} // namespace tessal
