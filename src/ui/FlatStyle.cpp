/*
 * Answers Qt's size, placement and drawing questions for widgets tagged with a look, and passes
 * the other cases on to Fusion. setLook() stores the look as a dynamic property on the widget and
 * the overrides read it back, so the style object itself holds no per-widget state. Sizes come
 * from pixelMetric() and sizeFromContents(), and the parts are placed by subControlRect(). The
 * draw methods take their rectangles from subControlRect() too, so painting and Qt's hit testing
 * agree. A slim scroll bar is handled here when vertical and a thin slider when horizontal; the
 * other orientation is placed and drawn by the base style.
 */
#include "ui/FlatStyle.h"

#include "ui/Icons.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace tessal::ui {
namespace {

// Names of the dynamic properties that carry a widget's look (the enum as an int) and the width of
// a slim scroll bar.
constexpr const char* kLookProperty = "tessalLook";
constexpr const char* kWidthProperty = "tessalSlimWidth";

// The slim scroll bar: its track keeps 10 px clear at both ends and 1 px on the trailing side.
constexpr int kScrollEndMargin = 10;
constexpr int kScrollSideMargin = 1;
// Used both as the metric Qt asks for and as the lower bound in slimHandle(), so that the two
// agree.
constexpr int kScrollHandleMin = 24;
constexpr qreal kScrollHandleRadius = 2.0;

// The link button: its text with 2 px on either side, no frame.
constexpr int kLinkPadding = 2;
// The prominent button: 12 px by 4 px around its text, on a 5 px rounded fill.
constexpr QSize kProminentPadding(12, 4);
constexpr qreal kProminentRadius = 5.0;
// The flat combo box: 8 px by 3 px around its text, an 18 px arrow column, a 6 px rounded fill.
constexpr int kComboPaddingX = 8;
constexpr int kComboPaddingY = 3;
constexpr int kComboArrowColumn = 18;
constexpr int kComboArrowSize = 10;
constexpr qreal kComboRadius = 6.0;
// The thin slider: a 4 px track and a 16 px round knob.
constexpr int kSliderTrack = 4;
// Also the thickness and length that pixelMetric() reports for a thin slider, which leaves room
// for the whole knob.
constexpr int kSliderKnob = 16;

QColor rgba(int r, int g, int b, qreal alpha) {
    QColor c(r, g, b);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

bool enabled(const QStyleOption* option) {
    return option->state.testFlag(QStyle::State_Enabled);
}

// The handle of a slim vertical scroll bar within its track.
QRect slimHandle(const QStyleOptionSlider& bar, const QRect& track) {
    const int length = track.height();
    const int range = bar.maximum - bar.minimum;
    int handle = length;
    if (range > 0) {
        // The handle takes the share of the track that one page has of the whole content: a 280 px
        // track, a range of 700 and a page of 300 give 280 * 300 / 1000 = 84. The 64-bit
        // arithmetic keeps the product from overflowing on long content.
        const qint64 proportional = qint64(length) * bar.pageStep / (qint64(range) + bar.pageStep);
        // The lower bound is cut to the track's length because std::clamp needs its low bound no
        // greater than its high one; a 15 px track gets a 15 px handle rather than one of 24.
        handle = std::clamp(static_cast<int>(proportional), std::min(kScrollHandleMin, length), length);
    }
    // The handle travels over what it leaves free: with 84 of 280 px taken, position 350 of 0 to
    // 700 gives an offset of 98 out of 196. With an empty range the handle fills the track and the
    // offset is 0.
    const int offset = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                       length - handle, bar.upsideDown);
    return {track.x(), track.y() + offset, track.width(), handle};
}

QRect sliderKnob(const QStyleOptionSlider& slider) {
    const QRect r = slider.rect;
    // The knob's left edge travels over the width less the knob, so the knob stays inside at both
    // ends: on a 200 px slider, 50 of 0 to 100 puts it at 92 of 184. The max() gives a slider
    // narrower than the knob a span of 0 instead of a negative one.
    const int x = QStyle::sliderPositionFromValue(slider.minimum, slider.maximum, slider.sliderPosition,
                                                  std::max(0, r.width() - kSliderKnob), slider.upsideDown);
    return {r.x() + x, r.y() + (r.height() - kSliderKnob) / 2, kSliderKnob, kSliderKnob};
}

} // namespace

// QProxyStyle takes ownership of the Fusion style created here.
FlatStyle::FlatStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// A missing widget, which Qt allows in style calls, and a widget without the property both count
// as having no look, so callers need no null check before they compare looks.
FlatStyle::Look FlatStyle::lookOf(const QWidget* widget) {
    if (!widget) return Look::none;
    const QVariant v = widget->property(kLookProperty);
    return v.isValid() ? static_cast<Look>(v.toInt()) : Look::none;
}

// The look of a complex control, asked only of the three that have one.
FlatStyle::Look FlatStyle::complexLook(ComplexControl control, const QWidget* widget) {
    const bool drawnHere = control == CC_ScrollBar || control == CC_ComboBox || control == CC_Slider;
    return drawnHere ? lookOf(widget) : Look::none;
}

// The look affects both size and painting, hence the new layout request and the repaint. The
// extent is stored for a slim scroll bar alone; a width left from an earlier look does no harm, as
// pixelMetric() reads it under that look only.
void FlatStyle::setLook(QWidget* widget, Look look, int extent) {
    if (!widget) return;
    widget->setProperty(kLookProperty, static_cast<int>(look));
    if (look == Look::slimScrollBar) widget->setProperty(kWidthProperty, extent);
    widget->updateGeometry();
    widget->update();
}

int FlatStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    // The metric first: the style is asked for metrics of every widget all the time, and a look is
    // a property lookup.
    switch (metric) {
    case PM_ScrollBarExtent:
        if (lookOf(widget) == Look::slimScrollBar) return widget->property(kWidthProperty).toInt();
        break;
    case PM_ScrollBarSliderMin:
        if (lookOf(widget) == Look::slimScrollBar) return kScrollHandleMin;
        break;
    case PM_SliderThickness:
    case PM_SliderLength:
    case PM_SliderControlThickness:
        if (lookOf(widget) == Look::thinSlider) return kSliderKnob;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int FlatStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
    // The flat combo box drops its list below itself rather than over the current entry.
    if (hint == SH_ComboBox_Popup && lookOf(widget) == Look::flatComboBox) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QSize FlatStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                  const QWidget* widget) const {
    const Look look = type == CT_PushButton || type == CT_ComboBox ? lookOf(widget) : Look::none;
    // Padding counts on both sides: contents of 50 by 16 become 54 by 16 for a link button and, in
    // the next case, 74 by 24 for a prominent one.
    if (type == CT_PushButton && look == Look::linkButton) return contents + QSize(2 * kLinkPadding, 0);
    if (type == CT_PushButton && look == Look::prominentButton) return contents + 2 * kProminentPadding;
    if (type == CT_ComboBox && look == Look::flatComboBox)
        return contents + QSize(2 * kComboPaddingX + kComboArrowColumn, 2 * kComboPaddingY);
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

QRect FlatStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                const QWidget* widget) const {
    const Look look = complexLook(control, widget);
    if (control == CC_ScrollBar && look == Look::slimScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // A horizontal bar, or an option of another type (the cast then gives null), goes on to
        // the base style at the end.
        if (bar && bar->orientation == Qt::Vertical) {
            const QRect track =
                bar->rect.adjusted(0, kScrollEndMargin, -kScrollSideMargin, -kScrollEndMargin);
            const QRect handle = slimHandle(*bar, track);
            QRect r;
            switch (sub) {
            case SC_ScrollBarGroove:
                r = track;
                break;
            case SC_ScrollBarSlider:
                r = handle;
                break;
            case SC_ScrollBarSubPage:
                // The page areas fill what the handle leaves of the track. For a track from y = 10
                // with a height of 280 and an 84 px handle at 108, this one is 98 high and the one
                // below starts at 192 and is 98 high: 98 + 84 + 98 = 280.
                r = QRect(track.x(), track.y(), track.width(), handle.y() - track.y());
                break;
            case SC_ScrollBarAddPage:
                // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the
                // start and none in the height.
                r = QRect(track.x(), handle.bottom() + 1, track.width(), track.bottom() - handle.bottom());
                break;
            default: // no arrow buttons
                break;
            }
            // Mirrored in right-to-left layouts, which moves the 1 px side margin to the left
            // edge.
            return visualRect(bar->direction, bar->rect, r);
        }
    }
    if (control == CC_ComboBox && look == Look::flatComboBox) {
        const QRect r = option->rect;
        switch (sub) {
        case SC_ComboBoxEditField:
            // Fits the size given by sizeFromContents(): contents of 60 by 16 make a box of 94 by
            // 22, whose field is 94 - 8 - 18 = 68 wide and 16 high.
            return r.adjusted(kComboPaddingX, kComboPaddingY, -kComboArrowColumn, -kComboPaddingY);
        case SC_ComboBoxArrow:
            // QRect::right() is x + width - 1, so the + 1 makes the column end exactly at the
            // box's edge: in a 94 px box it starts at 76.
            return visualRect(option->direction, r,
                              QRect(r.right() + 1 - kComboArrowColumn, r.y(), kComboArrowColumn, r.height()));
        default:
            return r;
        }
    }
    if (control == CC_Slider && look == Look::thinSlider) {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (slider && slider->orientation == Qt::Horizontal) {
            const QRect r = slider->rect;
            if (sub == SC_SliderGroove)
                return {r.x(), r.y() + (r.height() - kSliderTrack) / 2, r.width(), kSliderTrack};
            if (sub == SC_SliderHandle) return sliderKnob(*slider);
            // Other parts, such as the tick marks, get an empty rectangle.
            return {};
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

void FlatStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
    const Look look = complexLook(control, widget);
    if (control == CC_ScrollBar && look == Look::slimScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (bar && bar->orientation == Qt::Vertical) {
            // No track: only the handle, light on the dark column.
            const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
            // A bar too short for its end margins has a track, and so a handle, without height.
            // Returning before save() keeps the painter's save and restore calls paired.
            if (handle.isEmpty()) return;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(rgba(235, 235, 245, 0.38));
            painter->drawRoundedRect(QRectF(handle), kScrollHandleRadius, kScrollHandleRadius);
            painter->restore();
            return;
        }
    }
    if (control == CC_ComboBox && look == Look::flatComboBox) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // Fill and arrow only: QComboBox paints its current text in a separate step, which reaches
        // drawControl() as CE_ComboBoxLabel.
        painter->setBrush(rgba(255, 255, 255, 0.10));
        painter->drawRoundedRect(QRectF(option->rect), kComboRadius, kComboRadius);
        const QRect column = subControlRect(control, option, SC_ComboBoxArrow, widget);
        const QRect arrow(column.x() + (column.width() - kComboArrowSize) / 2,
                          column.y() + (column.height() - kComboArrowSize) / 2, kComboArrowSize,
                          kComboArrowSize);
        // The icon is rendered for the target's pixel ratio so that it stays sharp on scaled
        // screens.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(
            arrow, icon(QStringLiteral("chevron.down"), rgba(255, 255, 255, 0.6), arrow.size(), dpr));
        painter->restore();
        return;
    }
    if (control == CC_Slider && look == Look::thinSlider) {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (slider && slider->orientation == Qt::Horizontal) {
            const QRectF track = subControlRect(control, option, SC_SliderGroove, widget);
            const QRectF knob = subControlRect(control, option, SC_SliderHandle, widget);
            const qreal radius = kSliderTrack / 2.0;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(255, 255, 255, 40));
            painter->drawRoundedRect(track, radius, radius);
            // The part up to the knob, in the accent colour.
            QRectF filled = track;
            // Ends under the middle of the knob, so the fill's rounded end is covered by the knob,
            // which has to be drawn last.
            filled.setRight(knob.center().x());
            painter->setBrush(option->palette.color(QPalette::Highlight));
            painter->drawRoundedRect(filled, radius, radius);
            painter->setBrush(QColor(255, 255, 255, 242));
            painter->drawEllipse(knob);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void FlatStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    // The element is tested before the look, to spare the property lookup for the many elements
    // that are not drawn here.
    const bool drawnHere =
        element == CE_PushButtonBevel || element == CE_PushButton || element == CE_ComboBoxLabel;
    const Look look = drawnHere ? lookOf(widget) : Look::none;
    // A link button has no frame or background, so its bevel paints nothing.
    if (element == CE_PushButtonBevel && look == Look::linkButton) return;
    if (element == CE_PushButtonBevel && look == Look::prominentButton) {
        // Filled with the accent colour, dimmed while disabled.
        QColor fill = option->palette.color(QPalette::Active, QPalette::Button);
        if (!enabled(option)) fill.setAlphaF(0.35F);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option->rect), kProminentRadius, kProminentRadius);
        painter->restore();
        return;
    }
    if (element == CE_PushButton && (look == Look::linkButton || look == Look::prominentButton)) {
        // Goes through this override again, so the bevel cases above decide the background before
        // the text is drawn over it.
        drawControl(CE_PushButtonBevel, option, painter, widget);
        QStyleOptionButton label;
        // The option is const, so its rectangle and state are changed on a copy.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) label = *button;
        // The label gets the whole button: sizeFromContents() adds little or no padding, and a
        // further inset by the base style could cut into the text.
        label.rect = option->rect;
        // Without the sunken flag, the base style does not shift the text while the button is
        // pressed.
        label.state &= ~State_Sunken;
        QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
        return;
    }
    if (element == CE_ComboBoxLabel && look == Look::flatComboBox) {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (!combo) return;
        const QRect field = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
        painter->save();
        painter->setPen(option->palette.color(QPalette::ButtonText));
        // Long entries are cut short with an ellipsis at the field's width, so the text does not
        // run into the arrow column.
        painter->drawText(field, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          option->fontMetrics.elidedText(combo->currentText, Qt::ElideRight, field.width()));
        painter->restore();
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace tessal::ui
