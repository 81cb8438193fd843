#pragma once

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>
#include <QWidget>

namespace tessal {

// A small square icon drawn at the device pixel ratio of whatever it is painted on.
class PanelIconView final : public QWidget {
    Q_OBJECT
public:
    explicit PanelIconView(QSize size, QWidget* parent = nullptr);

    // A symbol of the kit's icon set, tinted.
    void setSymbol(const QString& name, const QColor& tint);
    // Any icon (an app's icon), drawn as it is.
    void setIcon(const QIcon& icon);
    QString symbol() const { return m_symbol; }
    QIcon icon() const { return m_icon; }

    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_size;
    QString m_symbol;
    QColor m_tint;
    QIcon m_icon;
};

} // namespace tessal
