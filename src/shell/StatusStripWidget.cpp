#include "shell/StatusStripWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

namespace tessal {

StatusStripWidget::StatusStripWidget(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Tessal Vorn"));
    setFixedSize(48, kHeight);
}

void StatusStripWidget::setImage(const QImage& image) {
    m_image = image;
    update();
}

void StatusStripWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 28, 30, 235));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    if (m_image.isNull()) return;
    // The glyph is centred in the item, as a menu-bar button centres its image.
    const QSizeF size = m_image.deviceIndependentSize();
    p.drawImage(QPointF(std::floor((width() - size.width()) / 2), std::floor((height() - size.height()) / 2)),
                m_image);
}

void StatusStripWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Whether this is a click or the start of a drag is known only once the mouse moves or
        // the button comes up.
        m_pressAt = event->globalPosition().toPoint();
        m_dragging = false;
        m_releaseEndsDouble = false;
    }
    event->accept();
}

void StatusStripWidget::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressAt && event->buttons().testFlag(Qt::LeftButton)) {
        const QPoint offset = event->globalPosition().toPoint() - *m_pressAt;
        if (!m_dragging && offset.manhattanLength() >= QApplication::startDragDistance()) m_dragging = true;
        if (m_dragging) Q_EMIT dragged(offset);
    }
    event->accept();
}

void StatusStripWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the second press of a double click as this event alone.
    if (event->button() == Qt::LeftButton) {
        m_pressAt.reset();
        m_dragging = false;
        m_releaseEndsDouble = true;
        Q_EMIT doublePressed();
    }
    event->accept();
}

void StatusStripWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) Q_EMIT rightReleased(event->globalPosition().toPoint());
    if (event->button() == Qt::LeftButton) {
        const bool click = m_pressAt && !m_dragging && !m_releaseEndsDouble;
        const bool dropped = m_pressAt && m_dragging;
        m_pressAt.reset();
        m_dragging = false;
        m_releaseEndsDouble = false;
        if (click) Q_EMIT pressed();
        if (dropped) Q_EMIT dragFinished();
    }
    event->accept();
}

} // namespace tessal
