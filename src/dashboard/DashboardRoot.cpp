/*
 * Gathers the sources' readings, the preferences and the current analysis into one DashboardInputs
 * value, and feeds views made from it to the header, hero, cards and footer. Signals from the
 * stores, preferences and analysis go through scheduleRefresh(), which folds a burst into one
 * refresh() from the event loop. The constructor builds the fixed parts and then refreshes, which
 * creates the optional cards; a later show runs appeared() for the steps that need a window.
 * Opening or closing the layout panel skips refresh() and touches only the panel, divider, header
 * and window width.
 */
#include "dashboard/DashboardRoot.h"

#include "base/AppBus.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "dashboard/AppsContent.h"
#include "dashboard/DashboardCustomizePanel.h"
#include "dashboard/DashboardFooter.h"
#include "dashboard/DashboardHeader.h"
#include "dashboard/DashboardHero.h"
#include "dashboard/DashboardKeyCatcher.h"
#include "dashboard/EnergyModeContent.h"
#include "dashboard/RowsBox.h"
#include "dashboard/WhyAnalysis.h"
#include "dashboard/WhyContent.h"
#include "panel/OnboardingSheet.h"
#include "panel/PanelViewState.h"
#include "ui/MenuHairline.h"
#include "ui/MonitorSection.h"
#include "ui/Theme.h"
#include "ui/Tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tessal::dashboard {

DashboardRoot::DashboardRoot(DashboardPrefs& prefs, Settings& settings, AppBus& bus, DashboardSources sources,
                             QWidget* parent)
    : QWidget(parent), m_prefs(prefs), m_settings(settings), m_bus(bus), m_sources(std::move(sources)) {
    setObjectName(QStringLiteral("dashboardRoot"));
    m_why = new WhyAnalysis(m_sources.whyLastHour, this);
    m_why->setLogStamp(m_sources.logStamp);
    connect(m_why, &WhyAnalysis::updated, this, &DashboardRoot::scheduleRefresh);
    // The first analysis starts when the view appears (a root is shown as soon as it is made), so
    // an opening reads the log once.
    readLowPower();
    m_showOnboarding = !m_settings.boolValue(kOnboardingSeen, false);
    build();

    connect(&m_prefs, &DashboardPrefs::changed, this, &DashboardRoot::scheduleRefresh);
    auto* tick = new QTimer(this);
    tick->setInterval(kAnalysisPeriodMs);
    tick->setTimerType(Qt::PreciseTimer);
    connect(tick, &QTimer::timeout, m_why, &WhyAnalysis::refreshIfLogChanged);
    // Runs from construction on, also while the dashboard is hidden; a tick asks only for a read
    // if the log changed.
    tick->start();
    connect(&m_bus, &AppBus::notified, this, [this](AppNotification name) {
        if (name == AppNotification::tessalToggleCustomize) toggleCustomize();
    });

    m_keys = new DashboardKeyCatcher(this);
    m_keys->setOnEscape([this] { escape(); });
    m_keys->setOnComma([this] { toggleCustomize(); });
    m_keys->attach(this);

    // Called directly, not scheduled, so the cards exist before the first show. The sheet comes
    // after it and is raised above them.
    refresh();
    if (m_showOnboarding) presentOnboarding();
}

DashboardRoot::~DashboardRoot() {
    // The listener may still believe the full list is on screen. The sources are members, so they
    // are still alive in this body.
    tellFullAppList(false);
}

// Reports changes only: the remembered value starts false, so true, true, false makes two calls.
// It is stored before the call, so a callback that leads back here with the same value returns at
// once.
void DashboardRoot::tellFullAppList(bool shown) {
    if (shown == m_toldFullAppList) return;
    m_toldFullAppList = shown;
    if (m_sources.showsFullAppList) m_sources.showsFullAppList(shown);
}

const WhyDrain& DashboardRoot::why() const {
    return m_why->current();
}

void DashboardRoot::build() {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);

    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("cardColumn"));
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new DashboardHeader([this] { toggleCustomize(); }, m_column);
    column->addWidget(m_header);
    column->addWidget(new ui::MenuHairline(m_column));

    m_scroll = new QScrollArea(m_column);
    m_scroll->setObjectName(QStringLiteral("cardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui::styleSlimScrollBar(m_scroll->verticalScrollBar(), kScrollBarWidth);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("cardStack"));
    m_stack = new QVBoxLayout(content);
    m_stack->setContentsMargins(12, 12, 12, 12);
    m_stack->setSpacing(10);
    m_hero = new DashboardHero(content);
    m_stack->addWidget(m_hero);
    m_footer = new DashboardFooter(
        {m_sources.openBatterySettings, m_sources.openKolvane, m_sources.checkForUpdates}, content);
    m_stack->addWidget(m_footer);
    // Takes the spare height, so short content stays at the top.
    m_stack->addStretch(1);
    m_scroll->setWidget(content);
    // The scroll area makes its widget fill itself; the column shows the window's background.
    content->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    m_row->addWidget(m_column, 1);

    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("layoutDivider"));
    m_divider->setFixedWidth(kPanelDivider);
    m_divider->setAutoFillBackground(true);
    QPalette pal = m_divider->palette();
    pal.setColor(QPalette::Window, ui::Palette::border());
    m_divider->setPalette(pal);
    m_divider->hide();
    m_row->addWidget(m_divider);
}

// An empty source leaves its field at the default, and a missing kolvaneInstalled counts as false.
// The low power flag is the remembered one, not a new reading.
DashboardInputs DashboardRoot::inputs() const {
    DashboardInputs in;
    if (m_sources.power) in.power = m_sources.power();
    if (m_sources.topProcesses) in.top = m_sources.topProcesses();
    in.prefs = m_prefs.layout();
    in.why = m_why->current();
    in.lowPower = m_lowPower;
    in.kolvaneInstalled = m_sources.kolvaneInstalled && m_sources.kolvaneInstalled();
    return in;
}

void DashboardRoot::scheduleRefresh() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refresh() in the meantime has cleared the flag, so the queued call then does
        // nothing. With this as the timer's context, the call is dropped if the root is destroyed
        // first.
        if (m_refreshPending) refresh();
    });
}

void DashboardRoot::refresh() {
    m_refreshPending = false;
    const DashboardInputs in = inputs();
    // Hidden counts as not showing the list, whatever the preference says; the refresh scheduled
    // by appeared() reports it again.
    tellFullAppList(isVisible() && in.prefs.showTopAppsList);
    if (m_column->minimumWidth() != points(in.prefs.width)) {
        m_column->setMinimumWidth(points(in.prefs.width));
        growWindowToFit();
    }
    m_header->apply(headerView(in), m_showCustomize);
    const CardPresence presence = cardPresence(in.prefs);
    m_hero->setVisible(presence.hero);
    if (presence.hero) m_hero->apply(heroView(in));
    // Must come before the blocks below: it creates or deletes the cards they test. Test the card,
    // not its content pointer, since only the card's QPointer clears itself on deletion.
    applyPresence(presence);
    if (m_powerCard) {
        m_powerCard->setState(powerSectionState(in));
        m_powerRows->setRows(dashboard::powerRows(in));
    }
    if (m_energyCard) {
        m_energyCard->setState(energyModeSectionState(in));
        m_energyContent->apply(in.lowPower);
    }
    if (m_appsCard) {
        m_appsCard->setState(appsSectionState(in));
        m_appsContent->apply(appRows(in));
    }
    if (m_whyCard) {
        m_whyCard->setState(whySectionState(in));
        m_whyContent->apply(dashboard::whyCard(in));
    }
    m_footer->apply(footerView(in.kolvaneInstalled));
}

// Brings the existing cards in line with the wanted ones. Cards whose presence is unchanged are
// left alone; new ones start with the state of empty inputs, which refresh() replaces in the same
// pass.
void DashboardRoot::applyPresence(const CardPresence& presence) {
    const DashboardInputs none;
    bool placed = false;
    const auto keep = [&](QPointer<ui::MonitorSection>& card, bool present, auto make) {
        if (present == !card.isNull()) return;
        placed = true;
        if (!present) {
            // Deleting the card also empties the QPointer, so the next pass sees it as absent.
            delete card.data();
            return;
        }
        card = make();
    };
    QWidget* holder = m_scroll->widget();
    keep(m_powerCard, presence.power, [&] {
        m_powerRows = new RowsBox;
        return new ui::MonitorSection(powerSectionState(none), m_settings, m_powerRows, holder);
    });
    keep(m_energyCard, presence.energyMode, [&] {
        m_energyContent = new EnergyModeContent(m_sources.openBatterySettings);
        return new ui::MonitorSection(energyModeSectionState(none), m_settings, m_energyContent, holder);
    });
    keep(m_appsCard, presence.apps, [&] {
        m_appsContent = new AppsContent;
        return new ui::MonitorSection(appsSectionState(none), m_settings, m_appsContent, holder);
    });
    keep(m_whyCard, presence.why, [&] {
        m_whyContent = new WhyContent([this] { m_why->refresh(); });
        return new ui::MonitorSection(whySectionState(none), m_settings, m_whyContent, holder);
    });
    if (placed) placeCards();
}

void DashboardRoot::placeCards() {
    // Hero first, then the cards in their order, then the footer and the stretch.
    int at = 1;
    for (ui::MonitorSection* card :
         {m_powerCard.data(), m_energyCard.data(), m_appsCard.data(), m_whyCard.data()}) {
        if (!card) continue;
        m_stack->removeWidget(card);
        m_stack->insertWidget(at++, card);
        card->show();
    }
}

void DashboardRoot::setShowCustomize(bool show) {
    if (show == m_showCustomize) return;
    m_showCustomize = show;
    if (show) {
        // Made anew each time it is shown; it holds nothing between showings.
        m_panel = new DashboardCustomizePanel(
            m_prefs, [this] { setShowCustomize(false); }, this);
        // Appended after the divider, which build() added last, giving column, divider, panel.
        m_row->addWidget(m_panel);
        m_divider->show();
        m_panel->show();
    } else {
        // The keyboard focus may be inside the panel (a click there gives it to its scroll area):
        // it comes back to the root, so the keys keep reaching the catcher.
        const bool focusInPanel = m_panel && m_panel->isAncestorOf(QApplication::focusWidget());
        m_divider->hide();
        delete m_panel.data();
        if (focusInPanel || !QApplication::focusWidget()) setFocus(Qt::OtherFocusReason);
    }
    growWindowToFit();
    // Reuses the header's present view with the new flag, so no source is read.
    m_header->apply(m_header->view(), m_showCustomize);
    // A newly made panel is stacked above its older siblings and would cover the welcome sheet.
    if (m_onboarding && m_onboarding->isVisible()) m_onboarding->raise();
}

void DashboardRoot::growWindowToFit() {
    // The window can never be narrower than the column and, while it is open, the panel beside it:
    // its minimum follows them, and it widens when they no longer fit. It never narrows here.
    QWidget* window = this->window();
    if (window == this || !layout()) return;
    // Settles pending layout changes first, so the minimum size counts a panel just added or
    // removed.
    layout()->activate();
    // The bracket is the width the window has beyond this widget. If the layout needs 641 px and
    // the window is 20 px wider than the root, the minimum becomes 661.
    const int need = layout()->minimumSize().width() + (window->width() - width());
    window->setMinimumWidth(need);
    if (window->width() < need) window->resize(need, window->height());
}

void DashboardRoot::escape() {
    if (m_showCustomize)
        setShowCustomize(false);
    else
        m_bus.post(AppNotification::tessalCloseDashboard);
}

void DashboardRoot::readLowPower() {
    m_lowPower = m_sources.lowPowerMode && m_sources.lowPowerMode();
}

void DashboardRoot::lowPowerChanged() {
    const bool before = m_lowPower;
    readLowPower();
    // Only a real change costs a refresh; a repeated signal with the same reading does nothing.
    if (before != m_lowPower) scheduleRefresh();
}

// The analysis is asked for here whether or not the log changed, unlike on the timer. Should
// seeding emit changed(), its refresh and the last line's fold into one.
void DashboardRoot::appeared() {
    growWindowToFit();
    readLowPower();
    m_why->refresh();
    m_prefs.seedFirstAppearance();
    // Read from the settings again, since the sheet may have been dismissed after construction.
    if (!m_settings.boolValue(kOnboardingSeen, false)) presentOnboarding();
    scheduleRefresh();
}

// May be called repeatedly, as the constructor and appeared() both do: the sheet is made once,
// then only resized, raised and shown. Dismissing hides it and keeps the object.
void DashboardRoot::presentOnboarding() {
    m_showOnboarding = true;
    if (!m_onboarding) {
        m_onboarding = new OnboardingSheet(PanelViewBuilder::onboarding(), this);
        connect(m_onboarding, &OnboardingSheet::gotIt, this, &DashboardRoot::dismissOnboarding);
    }
    m_onboarding->setGeometry(rect());
    m_onboarding->raise();
    m_onboarding->show();
}

void DashboardRoot::dismissOnboarding() {
    // Stored before hiding, so the next appearance does not bring the sheet back.
    m_settings.setBool(kOnboardingSeen, true);
    m_showOnboarding = false;
    if (m_onboarding) m_onboarding->hide();
    setFocus(Qt::OtherFocusReason);
}

void DashboardRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimized window, and do
    // not count as a new appearance.
    if (!event->spontaneous()) appeared();
}

void DashboardRoot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimizing is spontaneous too, so it leaves the full list reported as shown.
    if (!event->spontaneous()) tellFullAppList(false);
}

void DashboardRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the sheet, so it must follow the root's size by hand to keep covering it.
    if (m_onboarding) m_onboarding->setGeometry(rect());
}

void DashboardRoot::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ui::Palette::bg());
}

} // namespace tessal::dashboard
