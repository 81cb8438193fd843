#pragma once

#include <QColor>
#include <QWidget>

namespace tessal {

// Two full-width 1 px lines, black at 0.17 over white at 0.10, with 2 px above and below; a
// separator to assistive technologies.
class VolkoSeparator final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 2;
    static constexpr int kHeight = kPadding * 2 + 2;

    explicit VolkoSeparator(QWidget* parent = nullptr);

    static QColor upperColor();
    static QColor lowerColor();

    QSize sizeHint() const override { return {0, kHeight}; }
    QSize minimumSizeHint() const override { return {0, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tessal
