#pragma once

#include <QAbstractButton>
#include <QString>

namespace tessal::ui {

// The clickable header row of a MonitorSection. Reads as a button named by the capitalised title,
// whose value is the summary and whose state says expanded or collapsed.
class MonitorSectionHeader final : public QAbstractButton {
    Q_OBJECT
public:
    explicit MonitorSectionHeader(QWidget* parent = nullptr);

    void setContents(const QString& icon, const QString& title, const QString& summary, bool expanded);
    QString iconName() const { return m_icon; }
    // As drawn: capitalised.
    QString title() const { return m_title; }
    QString summary() const { return m_summary; }
    bool expanded() const { return m_expanded; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QString m_title;
    QString m_summary;
    bool m_expanded = true;
};

} // namespace tessal::ui
