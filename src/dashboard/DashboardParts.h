#pragma once

#include "dashboard/DashboardModel.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace tessal {
class PanelIconView;
class PanelLabel;
} // namespace tessal

namespace tessal::dashboard {

// The pieces of the dashboard's card column. Each shows a view value from DashboardModel and is
// updated in place by apply(); texts are plain text.

// A text in the window's font (logical pixel size and weight) and colour.
PanelLabel* makeDashLabel(double size, QFont::Weight weight, Tone tone, QWidget* parent = nullptr);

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

// A button drawn by its owner's rules: `paint` draws it (down/checked/hover states are the
// button's own). Its text() is the accessible name.
class PaintedButton final : public QAbstractButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const PaintedButton&)>;
    PaintedButton(const QString& text, QSize hint, Painter paint, QWidget* parent = nullptr);
    void setHint(QSize hint);
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_hint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_hint;
    Painter m_paint;
};

// Monitor rows in a column, reused in place while the set of labels stays the same.
class RowsBox final : public QWidget {
    Q_OBJECT
public:
    explicit RowsBox(QWidget* parent = nullptr);
    void setRows(const QList<DashRow>& rows);
    QList<DashRow> rows() const { return m_rows; }
    QList<QWidget*> rowWidgets() const { return m_widgets; }

private:
    QVBoxLayout* m_layout;
    QList<DashRow> m_rows;
    QList<QWidget*> m_widgets;
};

// Battery symbol, title with the status chip, the summary, the watts pill and the layout button.
class DashboardHeader final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardHeader(std::function<void()> toggleLayout, QWidget* parent = nullptr);
    void apply(const HeaderView& view, bool layoutShown);
    const HeaderView& view() const { return m_view; }
    PanelIconView* symbol() const { return m_symbol; }
    PanelLabel* titleLabel() const { return m_title; }
    TextBadge* chip() const { return m_chip; }
    PanelLabel* summaryLabel() const { return m_summary; }
    TextBadge* pill() const { return m_pill; }
    PaintedButton* layoutButton() const { return m_layoutButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HeaderView m_view;
    bool m_layoutShown = false;
    PanelIconView* m_symbol;
    PanelLabel* m_title;
    TextBadge* m_chip;
    PanelLabel* m_summary;
    TextBadge* m_pill;
    PaintedButton* m_layoutButton;
};

// The large level, the power source, the package line, the time left and the "TESSAL" mark.
class DashboardHero final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardHero(QWidget* parent = nullptr);
    void apply(const HeroView& view);
    const HeroView& view() const { return m_view; }
    PanelLabel* largeLabel() const { return m_large; }
    QList<PanelLabel*> lines() const { return {m_source, m_package, m_time}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HeroView m_view;
    PanelLabel* m_large;
    PanelLabel* m_source;
    PanelLabel* m_package;
    PanelLabel* m_time;
    TextBadge* m_pill;
};

// The Energy Mode card's content: the Low Power row and the battery settings link.
class EnergyModeContent final : public QWidget {
    Q_OBJECT
public:
    EnergyModeContent(std::function<void()> openSettings, QWidget* parent = nullptr);
    void apply(bool lowPower);
    RowsBox* rows() const { return m_rows; }
    PaintedButton* settingsButton() const { return m_button; }

private:
    RowsBox* m_rows;
    PaintedButton* m_button;
};

// One app: name, CPU share and energy label. Reads as one text: name, then "37% · 4.2 W".
class AppRow final : public QWidget {
    Q_OBJECT
public:
    explicit AppRow(QWidget* parent = nullptr);
    void apply(const AppRowView& view);
    const AppRowView& view() const { return m_view; }

private:
    AppRowView m_view;
    PanelLabel* m_name;
    PanelLabel* m_cpu;
    PanelLabel* m_energy;
};

// The apps card's content: the rows, or the "nothing heavy" line.
class AppsContent final : public QWidget {
    Q_OBJECT
public:
    explicit AppsContent(QWidget* parent = nullptr);
    void apply(const QList<AppRowView>& rows);
    QList<AppRow*> appRows() const { return m_rows; }
    PanelLabel* placeholder() const { return m_placeholder; }

private:
    QVBoxLayout* m_layout;
    QList<AppRow*> m_rows;
    PanelLabel* m_placeholder;
};

// The why card's content: the message and, with details on, the drop, the culprits and
// "Refresh analysis".
class WhyContent final : public QWidget {
    Q_OBJECT
public:
    WhyContent(std::function<void()> refresh, QWidget* parent = nullptr);
    void apply(const WhyCardView& view);
    PanelLabel* message() const { return m_message; }
    RowsBox* detailRows() const { return m_rows; }
    QWidget* refreshButton() const { return m_refresh; }

private:
    PanelLabel* m_message;
    QWidget* m_detail;
    RowsBox* m_rows;
    QWidget* m_refresh;
};

// Battery Settings, Open/Get Kolvane, Updates; the local-only line and the version.
class DashboardFooter final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> batterySettings;
        std::function<void()> kolvane;
        std::function<void()> updates;
    };
    DashboardFooter(Actions actions, QWidget* parent = nullptr);
    void apply(const FooterView& view);
    const FooterView& view() const { return m_view; }
    QList<QAbstractButton*> buttons() const { return m_buttons; }
    PanelLabel* versionLabel() const { return m_version; }

private:
    FooterView m_view;
    QList<QAbstractButton*> m_buttons;
    PanelLabel* m_localOnly;
    PanelLabel* m_version;
};

} // namespace tessal::dashboard
