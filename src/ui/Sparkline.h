#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

namespace tessal::ui {

// A line chart of a value series (see sparklinePath() in CardLayout.h), stroked in `colour` at 85 % of its
// alpha.
class Sparkline final : public QWidget {
    Q_OBJECT
public:
    explicit Sparkline(QList<double> values = {}, QColor colour = {}, QWidget* parent = nullptr);

    QList<double> values() const { return m_values; }
    void setValues(const QList<double>& values);
    QColor colour() const { return m_colour; }
    // An invalid colour means the secondary label colour.
    void setColour(const QColor& colour);

    QSize sizeHint() const override { return {120, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> m_values;
    QColor m_colour;
};

} // namespace tessal::ui
