/*
 * Shows the progress of a download in a small fixed-size window that stays on top. begin() stores
 * the cancel callback, puts the bar in its busy state and shows the window; setDetail(),
 * setProgress() and setCancellable() then change its parts. end() drops the callback and hides the
 * window without destroying it, so a later begin() can show it again.
 */
#include "panel/UpdateProgressPanel.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <limits>

namespace tessal {

UpdateProgressPanel::UpdateProgressPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("updateProgress"));
    setWindowTitle(QStringLiteral("Tessal Update"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Keeps the closing of this window from counting as the last window closed, which could end
    // the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(360, 132);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Downloading update\u2026"), this);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setPixelSize(13);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    QFont small = m_detail->font();
    small.setPixelSize(11);
    m_detail->setFont(small);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_detail);
    auto* row = new QHBoxLayout;
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    row->addWidget(m_bar, 1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel) m_onCancel();
    });
    row->addWidget(m_cancel);
    column->addLayout(row);
}

void UpdateProgressPanel::begin(const QString& remote, const QString& host, std::function<void()> cancel) {
    m_onCancel = std::move(cancel);
    m_detail->setText(QStringLiteral("Fetching ") + remote + QStringLiteral(" from ") + host);
    setProgress(0, 0);
    setCancellable(true);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
    raise();
}

void UpdateProgressPanel::setDetail(const QString& text) {
    m_detail->setText(text);
}

void UpdateProgressPanel::setProgress(qint64 received, qint64 expected) {
    if (expected < 1) {
        m_bar->setRange(0, 0); // indeterminate
        return;
    }
    // The bar counts in kilobytes so that large archives fit its int range.
    const auto scale = [](qint64 v) {
        return static_cast<int>(std::min<qint64>(v / 1024, std::numeric_limits<int>::max()));
    };
    // A total under 1024 bytes scales to 0, and a range of 0 to 0 would mean busy, so the maximum
    // is at least 1. For example, 5242880 of 10485760 bytes becomes 5120 of 10240, half the bar.
    m_bar->setRange(0, std::max(1, scale(expected)));
    // QProgressBar ignores a value outside its range, so a count past the total is capped to leave
    // the bar full.
    m_bar->setValue(std::min(scale(received), m_bar->maximum()));
}

void UpdateProgressPanel::setCancellable(bool cancellable) {
    m_cancel->setEnabled(cancellable);
}

void UpdateProgressPanel::end() {
    m_onCancel = {};
    hide();
}

} // namespace tessal
