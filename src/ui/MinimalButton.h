#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

namespace tessal::ui {

// A small outlined text button; `action` runs on every click. The title is plain text: an '&' is
// shown as it stands and makes no keyboard shortcut.
class MinimalButton final : public QAbstractButton {
    Q_OBJECT
public:
    MinimalButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};

} // namespace tessal::ui
