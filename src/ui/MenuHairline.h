#pragma once

#include <QWidget>

namespace tessal::ui {

// A thin divider rule as wide as it is given, with 2 of space above and below.
class MenuHairline final : public QWidget {
    Q_OBJECT
public:
    explicit MenuHairline(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {40, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kHeight = 5; // 2 + a half-pixel rule + 2, on whole pixels
};

} // namespace tessal::ui
