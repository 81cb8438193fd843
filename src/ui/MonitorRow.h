#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tessal::ui {

// A label at the leading edge and a value at the trailing edge, on one first baseline. The value
// wraps onto two lines aligned to the trailing edge; when two are not enough it shrinks to 0.85 of
// its size and is then cut short. Reads as one text object: name = label, value = value. Texts are
// plain text.
class MonitorRow final : public QWidget {
    Q_OBJECT
public:
    MonitorRow(const QString& label, const QString& value, QColor valueColor = {}, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    QColor valueColor() const { return m_valueColor; }
    void setLabel(const QString& label);
    void setValue(const QString& value);
    // An invalid colour means the primary label colour.
    void setValueColor(const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Geometry;
    Geometry geometryFor(double width) const;

    QString m_label;
    QString m_value;
    QColor m_valueColor;
};

} // namespace tessal::ui
