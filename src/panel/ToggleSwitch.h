#pragma once

#include <QAbstractButton>

namespace tessal {

// A small on/off switch: a pill-shaped track (accent when on) with a round knob. It does not
// animate. Disabled: drawn at 40 % and does not react.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 32;
    static constexpr int kHeight = 18;

    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kWidth, kHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tessal
