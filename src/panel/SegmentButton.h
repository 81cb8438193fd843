#pragma once

#include <QAbstractButton>
#include <QString>

namespace tessal {

// One segment of the segmented picker.
class SegmentButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SegmentButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tessal
