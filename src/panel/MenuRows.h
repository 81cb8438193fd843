#pragma once

#include "panel/PanelViewState.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace tessal {

// The text styles and label colours of the panel-style views (menu panel, its rows, weather, chat),
// in the dark appearance. Sizes are logical pixels: body 13, callout 12, caption 10, caption-2 10;
// everything is set in the bundled face, whose digits are tabular.
struct PanelStyle {
    static double pixelSize(TextStyle style);
    static QFont font(TextStyle style, bool semibold = false);
    static QColor color(TextRole role); // primary white 0.85, secondary 0.55, tertiary 0.30
    static QColor background();         // the panel's background, 0.10, 0.10, 0.11
    // The chevron's tint: the secondary label colour at opacity 0.55.
    static QColor chevronColor();
};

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

// Registers, once, the accessibility of the panel's own rows: a label-value row is one text object
// whose name is its label and whose description and value are its value; a top-app row reads as its
// process name with the energy word; a separator is a separator. Their inner labels stay out of the
// tree, so a screen reader reads each row once. The rows call it themselves.
void installPanelAccessibility();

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

// The layout the rows share: a leading text, a flexible gap of at least minGap, then an optional
// trailing text and an optional chevron at the trailing edge. When the texts do not fit, the trailing
// text keeps at least half of the room (or all it needs) and wraps onto its lines aligned to the
// trailing edge; the leading text keeps the leading edge and wraps into the rest.
class SplitRow : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        QRect leading;
        QRect trailing; // empty without a trailing text
        QRect chevron;  // empty without a chevron
        int height = 0;
    };

    SplitRow(int minGap, Qt::Alignment verticalAlignment, int verticalPadding, QWidget* parent = nullptr);

    PanelLabel* leadingLabel() const { return m_leading; }
    PanelLabel* trailingLabel() const { return m_trailing; }
    PanelIconView* chevronView() const { return m_chevron; }
    int minGap() const { return m_minGap; }

    // Where each part goes at a width.
    Geometry geometryFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Lays the parts out again after a text or a part changed.
    void relayout();
    void setTrailingShown(bool shown);
    void setChevronShown(bool shown);

private:
    PanelLabel* m_leading;
    PanelLabel* m_trailing;
    PanelIconView* m_chevron;
    int m_minGap;
    int m_padding;
    Qt::Alignment m_vAlign;
    bool m_trailingShown = true;
    bool m_chevronShown = false;
};

// A label and its value in the body style: the label primary; the value primary semibold when
// emphasised, else regular secondary; the value wraps onto at most two lines aligned to the
// trailing edge. Vertically centred, at least 20 px between label and value.
// A row of a label at the leading edge and a value at the trailing edge: what the main and the
// detail rows share. Each setter touches the widget only when the text differs.
class LabelValueRow : public SplitRow {
    Q_OBJECT
public:
    using SplitRow::SplitRow;

    QString label() const { return leadingLabel()->text(); }
    QString value() const { return trailingLabel()->text(); }
    void setLabel(const QString& label);
    void setValue(const QString& value);

protected:
    // Texts, styles and colours from the view state; lays out again only when something shows differently.
    void applyTexts(const PanelText& label, const PanelText& value);
};

class VolkoMainRow final : public LabelValueRow {
    Q_OBJECT
public:
    static constexpr int kMinGap = 20;

    VolkoMainRow(const QString& label, const QString& value, bool emphasizeValue, QWidget* parent = nullptr);

    bool emphasizeValue() const { return m_emphasize; }
    void setEmphasizeValue(bool emphasize);
    // Texts, styles and colours from the view state.
    void apply(const PanelRow& row);

private:
    bool m_emphasize = false;
};

// A smaller, dimmer label and value: both in the callout style and the secondary colour, aligned to
// the top, the value wrapping onto at most two lines at the trailing edge; at least 20 px between.
class VolkoDetailRow final : public LabelValueRow {
    Q_OBJECT
public:
    static constexpr int kMinGap = 20;

    VolkoDetailRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    void apply(const PanelRow& row);
};

// Two full-width 1 px lines, black at 0.17 over white at 0.10, with 2 px above and below.
class VolkoSeparator final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 2;
    static constexpr int kHeight = kPadding * 2 + 2;

    explicit VolkoSeparator(QWidget* parent = nullptr);

    static QColor upperColor();
    static QColor lowerColor();

    QSize sizeHint() const override { return {0, kHeight}; }
    QSize minimumSizeHint() const override { return {0, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A flat button row: the title (body, primary), a gap of at least 12 px, then the optional trailing
// text (body, secondary) and the optional chevron.right (11 px, secondary at 0.55). No bezel, no
// background, no hover highlight; 4 px above and below; a click anywhere in its rectangle, the empty
// middle included, runs the action.
class VolkoMenuAction final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinGap = 12;
    static constexpr int kPadding = 4;
    static constexpr int kChevronSize = 11;

    VolkoMenuAction(const QString& title, const std::optional<QString>& trailing, bool showChevron,
                    std::function<void()> action, QWidget* parent = nullptr);

    QString title() const;
    std::optional<QString> trailing() const { return m_trailing; }
    bool showChevron() const { return m_showChevron; }
    SplitRow* row() const;

    void setTitle(const QString& title);
    void setTrailing(const std::optional<QString>& trailing);
    void setShowChevron(bool show);
    void setAction(std::function<void()> action);
    // Texts and chevron from the view state; the action stays.
    void apply(const PanelActionRow& row);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Row;
    Row* m_row;
    std::optional<QString> m_trailing;
    bool m_showChevron = false;
    std::function<void()> m_action;
};

// One entry of the top-apps list: the app's icon at 24 × 24, 8 px, the process name (callout,
// secondary, one line, cut with an ellipsis), a gap of at least 8 px, the energy word.
class TopAppRowView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 24;
    static constexpr int kSpacing = 8;
    static constexpr int kMinGap = 8;

    // Gives the icon of an entry with an executable on disk, from its path and name. Entries without one
    // (and a null answer) show the generic application icon.
    using IconProvider = std::function<QIcon(const QString& path, const QString& name)>;

    TopAppRowView(const TopAppRow& row, IconProvider icons, QWidget* parent = nullptr);

    qint32 pid() const { return m_row.pid; }
    const TopAppRow& state() const { return m_row; }
    PanelLabel* nameLabel() const { return m_name; }
    PanelLabel* energyLabel() const { return m_energy; }
    PanelIconView* iconView() const { return m_icon; }

    // Updates the texts and, when the path or name changed, the icon.
    void apply(const TopAppRow& row);

    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void loadIcon();

    TopAppRow m_row;
    IconProvider m_icons;
    PanelIconView* m_icon;
    PanelLabel* m_name;
    PanelLabel* m_energy;
};

} // namespace tessal
