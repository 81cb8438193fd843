#pragma once

#include <QColor>
#include <QString>
#include <QTextEdit>

namespace tessal {

// Plain text that can be selected and copied, wrapped at the widget's width (inside words too when
// a word is longer than a line), as tall as its lines. Never markup, never links.
class SelectableText final : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return toPlainText(); }
    void setTextColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace tessal
