#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QPropertyAnimation>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace tessal {
class Settings;
}

namespace tessal::ui {

class Sparkline;
class MenuHairline;

// The small pieces the card-style windows (the dashboard, its layout panel) are built from. They
// draw with the card palette; everything they show is handed in, and the only state one keeps is a
// card's expansion, stored in the settings under a key its caller names. Texts are plain text.

// A label at the leading edge and a value at the trailing edge, on one first baseline. The value
// wraps onto two lines aligned to the trailing edge; when two are not enough it shrinks to 0.85 of
// its size and is then cut short. Reads as one text object: name = label, value = value.
class MonitorRow final : public QWidget {
    Q_OBJECT
public:
    MonitorRow(const QString& label, const QString& value, QColor valueColor = {}, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    QColor valueColor() const { return m_valueColor; }
    void setLabel(const QString& label);
    void setValue(const QString& value);
    // An invalid colour means the primary label colour.
    void setValueColor(const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Geometry;
    Geometry geometryFor(double width) const;

    QString m_label;
    QString m_value;
    QColor m_valueColor;
};

// A line chart of a value series (see sparklinePath()), stroked in `colour` at 85 % of its alpha.
class Sparkline final : public QWidget {
    Q_OBJECT
public:
    explicit Sparkline(QList<double> values = {}, QColor colour = {}, QWidget* parent = nullptr);

    QList<double> values() const { return m_values; }
    void setValues(const QList<double>& values);
    QColor colour() const { return m_colour; }
    // An invalid colour means the secondary label colour.
    void setColour(const QColor& colour);

    QSize sizeHint() const override { return {120, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> m_values;
    QColor m_colour;
};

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

// A thin divider rule as wide as it is given, with 2 of space above and below.
class MenuHairline final : public QWidget {
    Q_OBJECT
public:
    explicit MenuHairline(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {40, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kHeight = 5; // 2 + a half-pixel rule + 2, on whole pixels
};

// What a card shows. `sparkline` is drawn above the content when present and not empty; `accent`
// is kept for the caller and not drawn.
struct MonitorSectionState {
    QString title;
    QColor accent;
    QString summary;
    std::optional<QList<double>> sparkline;
    QString storageKey;
    bool defaultExpanded = true;
    QString icon = QStringLiteral("circle.fill");
};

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

// A collapsible card: a header (icon, capitalised title, one-line summary, chevron) that toggles
// the body (a hairline, the optional sparkline, then the content). The expansion lives in the
// settings under the state's storageKey, written only when the user toggles it, and follows the
// store's change notifications, so two cards on one key open and close together.
class MonitorSection final : public QWidget {
    Q_OBJECT
public:
    // The card takes over `content` (may be null); `settings` must outlive the card.
    MonitorSection(MonitorSectionState state, Settings& settings, QWidget* content,
                   QWidget* parent = nullptr);

    const MonitorSectionState& state() const { return m_state; }
    // Title, summary, icon and chart; the key and the default stay as built.
    void setState(const MonitorSectionState& state);
    bool isExpanded() const { return m_expanded; }
    // As a click on the header does: stores the flipped flag.
    void toggle();

    MonitorSectionHeader* header() const { return m_header; }
    QWidget* content() const { return m_content; }
    Sparkline* sparkline() const { return m_sparkline; }
    MenuHairline* hairline() const { return m_hairline; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followStore();
    void applyState();
    // Opens or closes the body: sliding over 0.15 s while the card is on screen, at once otherwise.
    void showBody(bool open);

    MonitorSectionState m_state;
    Settings& m_settings;
    bool m_expanded = true;
    MonitorSectionHeader* m_header = nullptr;
    QWidget* m_body = nullptr;
    MenuHairline* m_hairline = nullptr;
    QVBoxLayout* m_stack = nullptr; // chart and content
    QWidget* m_chartBox = nullptr;
    Sparkline* m_sparkline = nullptr;
    QWidget* m_content = nullptr;
    bool m_bodyOpen = true;
    QPointer<QPropertyAnimation> m_slide;
};

} // namespace tessal::ui
