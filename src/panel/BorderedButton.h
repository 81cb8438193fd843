#pragma once

#include <QAbstractButton>
#include <QString>

namespace tessal {

// A button in the bordered style: the title in the body style on a light rounded fill.
class BorderedButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit BorderedButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tessal
