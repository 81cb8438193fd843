/*
 * Draws the welcome overlay: a dimmed backdrop with a scrollable card built from the view state.
 * Each differing state makes build create a whole new card, swap it into the scroll area and call
 * placeCard, which also runs on resize and show. The first placement while visible fixes the
 * card's top until the sheet hides. Pressing the button only emits gotIt; nothing here closes the
 * sheet.
 */
#include "panel/OnboardingSheet.h"

#include "panel/PanelLabel.h"
#include "ui/Fonts.h"
#include "ui/Tokens.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace tessal {

namespace {

// The card's text colours come from the card palette, by role.
QColor cardColor(TextRole role) {
    switch (role) {
    case TextRole::primary:
        return ui::Palette::labelPrimary();
    case TextRole::secondary:
        return ui::Palette::labelSecondary();
    case TextRole::tertiary:
        return ui::Palette::labelTertiary();
    }
    // Reached only by a value outside the enum; with no default case, the compiler can warn when a
    // new role is not handled.
    return ui::Palette::labelPrimary();
}

PanelLabel* cardLabel(const PanelText& text, double size, QFont::Weight weight, QWidget* parent) {
    auto* label = new PanelLabel(text.text, parent);
    label->setFont(ui::uiFont(size, weight));
    label->setTextColor(cardColor(text.role));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

class Card final : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the 0.5 px pen, so the whole border stays inside the widget instead of
        // being clipped at its edge.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath path;
        path.addRoundedRect(r, OnboardingSheet::kCornerRadius, OnboardingSheet::kCornerRadius);
        p.fillPath(path, ui::Palette::card());
        p.setPen(QPen(ui::Palette::border(), 0.5));
        p.drawPath(path);
    }
};

// The tip's number on a circle of the primary label colour.
class Badge final : public QWidget {
public:
    static constexpr int kSize = 22;

    Badge(const QString& number, QWidget* parent) : QWidget(parent), m_number(number) {
        setFixedSize(kSize, kSize);
    }
    QString number() const { return m_number; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Palette::labelPrimary());
        p.drawEllipse(QRectF(0, 0, kSize, kSize));
        p.setPen(ui::Palette::bg());
        p.setFont(ui::uiFont(12, QFont::Bold));
        p.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

// The full-width primary button: the title in the background colour on a primary-filled rounded
// rectangle, 10 px above and below.
class PrimaryButton final : public QAbstractButton {
public:
    PrimaryButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setFont(ui::uiFont(13, QFont::DemiBold));
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The 20 px added each way are 10 px per side: a 16 px text height gives a 36 px button, which
    // the Fixed vertical policy then keeps.
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {static_cast<int>(fm.horizontalAdvance(text())) + 20, static_cast<int>(fm.height()) + 20};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        QColor fill = ui::Palette::labelPrimary();
        // The only pressed feedback: the fill drops to 80 % of its own opacity.
        if (isDown()) fill.setAlphaF(fill.alphaF() * 0.8f);
        p.fillPath(path, fill);
        p.setPen(ui::Palette::bg());
        p.setFont(font());
        p.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }
};

} // namespace

OnboardingSheet::OnboardingSheet(const OnboardingViewState& state, QWidget* parent)
    : QWidget(parent), m_state(state) {
    setAttribute(Qt::WA_NoSystemBackground);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both bars hidden, a card taller than the sheet is still scrolled by the wheel.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    // The area and its viewport must both stay unfilled, or a plain rectangle would show behind
    // the card's round corners.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    build();
    // Sized to the parent once. Nothing in this class watches the parent, so its owner has to
    // resize the sheet along with it.
    if (parent) setGeometry(parent->rect());
}

QColor OnboardingSheet::backdropColor() {
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.45f);
}

// An equal state keeps the present card, with its focus and scroll position. A different one
// deletes it, so pointers taken earlier from card(), gotItButton() or textLabels() must not be
// used afterwards.
void OnboardingSheet::apply(const OnboardingViewState& state) {
    if (state == m_state) return;
    m_state = state;
    build();
}

void OnboardingSheet::build() {
    // These pointers belong to the card about to be replaced. The list is refilled in reading
    // order with the title, each tip's title and detail, and the footnote; a badge is not a
    // PanelLabel and is left out.
    m_labels.clear();
    auto* card = new Card(m_scroll);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    PanelLabel* title = cardLabel(m_state.title, 18, QFont::DemiBold, card);
    m_labels.append(title);
    column->addWidget(title);

    auto* tips = new QVBoxLayout;
    tips->setSpacing(kTipSpacing);
    for (const OnboardingTip& tip : m_state.tips) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* badge = new Badge(tip.number, card);
        row->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        PanelLabel* tipTitle = cardLabel(tip.title, 13, QFont::DemiBold, card);
        PanelLabel* detail = cardLabel(tip.detail, 12, QFont::Normal, card);
        m_labels.append(tipTitle);
        m_labels.append(detail);
        texts->addWidget(tipTitle);
        texts->addWidget(detail);
        // The stretch gives the texts all the width the badge leaves, and that width decides how
        // they wrap.
        row->addLayout(texts, 1);
        tips->addLayout(row);
    }
    column->addLayout(tips);

    PanelLabel* footnote = cardLabel(m_state.footnote, 11, QFont::Normal, card);
    m_labels.append(footnote);
    column->addWidget(footnote);

    auto* button = new PrimaryButton(m_state.buttonTitle, card);
    connect(button, &QAbstractButton::clicked, this, &OnboardingSheet::gotIt);
    column->addWidget(button);

    // takeWidget hands the old card back to the caller, so it has to be deleted here. On the first
    // build it is null, which delete accepts.
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(card);
    // The scroll area turns auto-fill on for its widget, which would paint over the round corners.
    card->setAutoFillBackground(false);
    delete old;
    m_card = card;
    m_button = button;
    placeCard();
}

QList<PanelLabel*> OnboardingSheet::textLabels() const {
    return m_labels;
}

QRect OnboardingSheet::cardFrame() const {
    return m_scroll->geometry();
}

// Centres the card and limits it to the sheet less its margins. In a sheet 400 high, a 300 px card
// gets top 50; a 500 px card is cut to 376 at top 12 and scrolls.
void OnboardingSheet::placeCard() {
    if (!m_card) return;
    const int w = std::max(0, width() - 2 * kMargin);
    // A height for width of zero or less means the layout offers none, so the size hint stands in.
    const int cardH = m_card->heightForWidth(w) > 0 ? m_card->heightForWidth(w) : m_card->sizeHint().height();
    const int avail = std::max(0, height() - 2 * kMargin);
    const int h = std::min(cardH, avail);
    int top = std::max(kMargin, (height() - h) / 2);
    // The kept top gives way only when the card would cross the bottom margin. With 50 kept and a
    // 300 px card, growing to 500 leaves it at 50, while shrinking to 340 moves it to 28.
    if (m_cardTop) top = std::max(kMargin, std::min(*m_cardTop, height() - kMargin - h));
    // Placements before the sheet is visible are not kept, since its size may still be
    // provisional.
    if (isVisible() && !m_cardTop) m_cardTop = top;
    m_scroll->setGeometry(kMargin, top, w, h);
}

void OnboardingSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backdropColor());
}

void OnboardingSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

void OnboardingSheet::mousePressEvent(QMouseEvent* event) {
    event->accept(); // the backdrop keeps clicks from the panel beneath
}

void OnboardingSheet::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// An unaccepted wheel event would climb to the panel beneath, including one the scroll area leaves
// unused at the end of its range.
void OnboardingSheet::wheelEvent(QWheelEvent* event) {
    event->accept();
}

void OnboardingSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sheet already counts as visible here, so this call fixes the card's top.
    placeCard();
    if (m_button) m_button->setFocus(Qt::OtherFocusReason);
}

void OnboardingSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Forgotten on hiding, so the next showing centres the card afresh.
    m_cardTop.reset();
}

} // namespace tessal
