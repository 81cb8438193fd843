#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace tessal::dashboard {

// A capsule or rounded rectangle around a short text: the status chip, the watts pill, the hero's
// "TESSAL" mark. Reads as static text.
class TextBadge final : public QWidget {
    Q_OBJECT
public:
    struct Look {
        double fontSize = 10;
        QFont::Weight weight = QFont::DemiBold;
        double padH = 7;
        double padV = 3;
        double radius = -1; // below 0: a capsule
        double letterSpacing = 0;
        QColor text;
        QColor fill;   // invalid: none
        QColor stroke; // invalid: none
        double strokeWidth = 0.5;
    };
    explicit TextBadge(QWidget* parent = nullptr);
    void setText(const QString& text);
    void setLook(const Look& look);
    QString text() const { return m_text; }
    const Look& look() const { return m_look; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    QString m_text;
    Look m_look;
};

} // namespace tessal::dashboard
