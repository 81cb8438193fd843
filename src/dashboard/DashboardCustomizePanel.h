#pragma once

#include "dashboard/DashboardPrefs.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class QButtonGroup;

namespace tessal::dashboard {

class PaintedButton;

// The side panel titled "Layout": three presets, eleven switches and the density and width
// pickers, each editing the dashboard preferences at once. While it is shown, every field that
// ends an action (a click, a preset, anyone's edit) with a different value than before it is
// saved once: it compares against the values it last saw, one event-loop turn after a change, so
// the steps inside one preset count once. The switches follow the preferences. Main thread only.
class DashboardCustomizePanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    DashboardCustomizePanel(DashboardPrefs& prefs, std::function<void()> onDone, QWidget* parent = nullptr);

    // The presets, as their buttons do.
    void simple();
    void detailed();
    void pro();

    // The controls, for tests and screenshots: the preset buttons (Simple, Detailed, Pro), the
    // switches in display order, the two Done buttons (header, bottom), the density and width segments.
    QList<QAbstractButton*> presetButtons() const { return m_presets; }
    QList<QAbstractButton*> switches() const { return m_switches; }
    QList<QAbstractButton*> doneButtons() const { return m_done; }
    QList<QAbstractButton*> densityButtons() const { return m_densityButtons; }
    QList<QAbstractButton*> widthButtons() const { return m_widthButtons; }
    // The switch labels in display order, with the field each binds.
    static QStringList switchLabels();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build(std::function<void()> onDone);
    void prefsChanged();
    void saveChangedFields();
    void syncControls();

    DashboardPrefs& m_prefs;
    DashboardLayout m_lastSeen;
    bool m_comparePending = false;
    bool m_syncing = false;
    QList<QAbstractButton*> m_presets;
    QList<QAbstractButton*> m_switches;
    QList<QAbstractButton*> m_done;
    QList<QAbstractButton*> m_densityButtons;
    QList<QAbstractButton*> m_widthButtons;
};

// How many fields differ between two layouts (in the stored order).
int changedFieldCount(const DashboardLayout& before, const DashboardLayout& after);

} // namespace tessal::dashboard
