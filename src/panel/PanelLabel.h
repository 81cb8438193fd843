#pragma once

#include "panel/PanelViewState.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>

namespace tessal {

// A label that always shows its text as plain characters (never markup or links) and wraps it onto
// at most maxLines lines at its width, the last one cut with an ellipsis; 0 lines means as many as
// the text needs. Each line is aligned by the label's horizontal alignment. Line breaks and tabs in
// the text are drawn as spaces.
class PanelLabel final : public QLabel {
    Q_OBJECT
public:
    explicit PanelLabel(QWidget* parent = nullptr);
    explicit PanelLabel(const QString& text, QWidget* parent = nullptr);

    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return m_color; }
    // Text, style, weight and colour role of a view-state text.
    void applyText(const PanelText& text);

    // The width of the whole text on one line (0 when empty).
    int naturalWidth() const;
    // The lines the label draws at a width, after wrapping and cutting.
    QStringList displayedLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        QString text;
        qreal width = 0;
        qreal height = 0;
    };
    QList<Line> layoutLines(int width) const;
    QString displayText() const;

    int m_maxLines = 0;
    QColor m_color;
};

} // namespace tessal
