#pragma once

#include "update/UpdateProgress.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessal {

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
