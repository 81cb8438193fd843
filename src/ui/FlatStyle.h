#pragma once

#include <QProxyStyle>

namespace tessal::ui {

// The app's style: Fusion, with the few flat controls of our dark views drawn by hand, chosen per
// widget by the look the Theme helpers give it (styleSlimScrollBar, styleLinkButton, …). Drawing
// them here rather than through style sheets keeps one style for the whole app: a style sheet
// gives each widget that has one a style object, rule caches and a parse of its own.
class FlatStyle final : public QProxyStyle {
    Q_OBJECT
public:
    enum class Look { none, slimScrollBar, linkButton, prominentButton, flatComboBox, thinSlider };

    FlatStyle();

    // The look a widget was given, and the one property it is kept in.
    static Look lookOf(const QWidget* widget);
    // `extent`: the width of a slim scroll bar.
    static void setLook(QWidget* widget, Look look, int extent = 0);

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    // The style is asked of every widget all the time: the control is looked at before the widget's
    // look, which is a property lookup.
    static Look complexLook(ComplexControl control, const QWidget* widget);
};

} // namespace tessal::ui
