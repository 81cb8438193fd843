#pragma once

#include <QAbstractButton>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace tessal::dashboard {

// A button drawn by its owner's rules: `paint` draws it (down/checked/hover states are the
// button's own). Its text() is the accessible name.
class PaintedButton final : public QAbstractButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const PaintedButton&)>;
    PaintedButton(const QString& text, QSize hint, Painter paint, QWidget* parent = nullptr);
    void setHint(QSize hint);
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_hint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_hint;
    Painter m_paint;
};

} // namespace tessal::dashboard
