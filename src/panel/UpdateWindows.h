#pragma once

#include "update/UpdateViews.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace tessal {

// The updater's views, made by the composition root and handed to the update checker and installer.

// The update's alerts as the desktop's message boxes, plain text only (manifest strings and error
// texts come from outside).
class MessageBoxPrompter final : public update::UpdatePrompter {
public:
    // The box of one alert, its buttons in the alert's order.
    static std::unique_ptr<QMessageBox> makeBox(const update::UpdateAlert& alert);
    void activate() override;
    int ask(const update::UpdateAlert& alert) override;
};

// The small floating window of an attempt: 360 × 132, "Tessal Update", "Downloading update…",
// the detail line, the bar and Cancel. It never takes the focus when it appears.
class UpdateProgressPanel final : public QWidget, public update::UpdateProgress {
    Q_OBJECT
public:
    explicit UpdateProgressPanel(QWidget* parent = nullptr);

    void begin(const QString& remote, const QString& host, std::function<void()> cancel) override;
    void setDetail(const QString& text) override;
    void setProgress(qint64 received, qint64 expected) override;
    void setCancellable(bool cancellable) override;
    void end() override;

    QLabel* detailLabel() const { return m_detail; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLabel* m_detail;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    std::function<void()> m_onCancel;
};

} // namespace tessal
