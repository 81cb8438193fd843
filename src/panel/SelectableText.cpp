/*
 * Turns a QTextEdit into a label whose text can be selected: no frame, scroll bars or margin, a
 * transparent base, and a height that follows the wrapped text. heightForWidth() measures for both
 * size hints; setText() and resizeEvent() call updateGeometry() so that the surrounding layout
 * asks again.
 */
#include "panel/SelectableText.h"

#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tessal {

SelectableText::SelectableText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SelectableText::setText(const QString& text) {
    setPlainText(text); // never markup: the text is the service's, not ours
    updateGeometry();
}

void SelectableText::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

int SelectableText::heightForWidth(int width) const {
    // Measured on a copy, because a new text width on the live document would lay out the visible
    // text again. The width is at least 1, as a negative one would turn wrapping off; a height of
    // 30.2 becomes 31, so the last line is not cut.
    const std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setDefaultFont(font());
    doc->setTextWidth(std::max(1, width));
    return int(std::ceil(doc->size().height()));
}

QSize SelectableText::sizeHint() const {
    const int w = width() > 0 ? width() : 200;
    return {w, heightForWidth(w)};
}

QSize SelectableText::minimumSizeHint() const {
    return {20, heightForWidth(width() > 0 ? width() : 200)};
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    updateGeometry();
}

} // namespace tessal
