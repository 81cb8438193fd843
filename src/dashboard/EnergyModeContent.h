#pragma once

#include <QWidget>

#include <functional>

namespace tessal::dashboard {

class PaintedButton;
class RowsBox;

// The Energy Mode card's content: the Low Power row and the battery settings link.
class EnergyModeContent final : public QWidget {
    Q_OBJECT
public:
    EnergyModeContent(std::function<void()> openSettings, QWidget* parent = nullptr);
    void apply(bool lowPower);
    RowsBox* rows() const { return m_rows; }
    PaintedButton* settingsButton() const { return m_button; }

private:
    RowsBox* m_rows;
    PaintedButton* m_button;
};

} // namespace tessal::dashboard
