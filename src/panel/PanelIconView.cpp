/*
 * Draws one fixed-size icon from either a named symbol or a QIcon. setSymbol() and setIcon() each
 * clear the other's source, so the last call decides what paintEvent() draws.
 */
#include "panel/PanelIconView.h"

#include "ui/Icons.h"

#include <QPaintDevice>
#include <QPainter>

namespace tessal {

PanelIconView::PanelIconView(QSize size, QWidget* parent) : QWidget(parent), m_size(size) {
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelIconView::setSymbol(const QString& name, const QColor& tint) {
    // The icon test matters for an empty name: setIcon() leaves m_symbol empty too, and without
    // the test the old icon would stay.
    if (m_symbol == name && m_tint == tint && m_icon.isNull()) return;
    m_symbol = name;
    m_tint = tint;
    m_icon = QIcon();
    update();
}

void PanelIconView::setIcon(const QIcon& icon) {
    m_icon = icon;
    m_symbol.clear();
    update();
}

void PanelIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
    const QRect r(QPoint(0, 0), m_size);
    if (!m_symbol.isEmpty()) {
        const QPixmap pm = ui::icon(m_symbol, m_tint, m_size, dpr);
        p.drawPixmap(r, pm);
    } else if (!m_icon.isNull()) {
        m_icon.paint(&p, r);
    }
}

} // namespace tessal
