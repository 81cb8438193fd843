#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <optional>

namespace tessal {

// The window a StripStatusItem draws in. Public for tests.
class StatusStripWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;

    explicit StatusStripWidget(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }

Q_SIGNALS:
    // A left click: released where it was pressed, without a drag in between.
    void pressed();
    void doublePressed();
    void rightReleased(QPoint globalPos);
    // The left button moved the mouse by `offset` (global, from the press) beyond the drag distance.
    void dragged(QPoint offset);
    void dragFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    std::optional<QPoint> m_pressAt; // global position of the left press under way
    bool m_dragging = false;
    bool m_releaseEndsDouble = false;
};

} // namespace tessal
