/*
 * Assembles a scrolling column of rows once, then keeps it in step with a view state rebuilt whole
 * from the model, the settings and a few local flags. Changes come in through scheduleRefresh,
 * which merges several into one queued pass, or through a direct refresh after a user's action.
 * Both end in applyState, which hands each part of the state to its widgets. Detail and app rows
 * are matched by position and made again when their identities differ. An event filter on the
 * column announces a new preferred height after layout changes.
 */
#include "panel/MainRoot.h"

#include "app/DisplayPrefs.h"
#include "base/AppBus.h"
#include "panel/MenuPanelModel.h"
#include "panel/OnboardingSheet.h"
#include "panel/PanelSettings.h"
#include "panel/PanelStyle.h"
#include "panel/SettingsBlock.h"
#include "panel/VolkoSeparator.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tessal {

namespace {

// The child moves into the holder, so hiding the holder also removes the margins around it;
// applyTopApps relies on this for the placeholder.
QWidget* holderWith(QWidget* child, const QMargins& margins, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    child->setParent(holder);
    layout->addWidget(child);
    return holder;
}

// The layout has no parent yet: the caller must add it to another layout, which then owns it.
QVBoxLayout* group(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// The three pointers are read from m_options, not from the moved-from parameter, so m_options must
// stay declared before them. The critical percent and the icon provider are settled before the
// first refresh, which uses both.
MainRoot::MainRoot(int panelWidth, int panelHeight, MainRootOptions options, QWidget* parent)
    : QWidget(parent), m_width(std::max(panelWidth, 1)), m_height(std::max(panelHeight, 1)),
      m_options(std::move(options)), m_model(m_options.model), m_settings(m_options.settings),
      m_bus(m_options.bus) {
    Q_ASSERT(m_model && m_settings && m_bus);
    DisplayPrefs& display = m_settings->display();
    m_criticalPct =
        m_options.criticalPct ? *m_options.criticalPct : static_cast<double>(display.criticalPercent());
    if (!m_options.appIcons)
        m_options.appIcons = [](const QString&, const QString&) { return ui::genericAppIcon(); };
    m_showOnboarding = !m_settings->onboardingSeen();
    build();

    // A change the model announces: the next turn of the event loop applies it, with any other.
    connect(m_model, &MenuPanelModel::changed, this, &MainRoot::scheduleRefresh);
    // The display settings, wherever they were changed: the open block shows what is stored.
    connect(&display, &DisplayPrefs::criticalPercentChanged, this, [this](int percent) {
        // Compares whole percents, so a value of 12.6 counts as 12 and a report of 12 changes
        // nothing. This also ends the round trip when the block's own change is reported back.
        if (static_cast<int>(m_criticalPct) == percent) return;
        m_criticalPct = percent;
        scheduleRefresh();
    });
    connect(&display, &DisplayPrefs::displayModeChanged, this, &MainRoot::scheduleRefresh);

    refresh();
    if (m_showOnboarding) presentOnboarding();
}

MainRoot::~MainRoot() = default;

void MainRoot::build() {
    // Sized by its window, which may grow it to the preferred height.
    setMinimumWidth(m_width);
    // The widget is still hidden, so Qt holds the resize event back until it is shown. resizeEvent
    // uses m_scroll, which is only made below.
    resize(m_width, m_height);
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = ui::darkPalette();
    pal.setColor(QPalette::Window, PanelStyle::background());
    setPalette(pal);
    setFont(PanelStyle::font(TextStyle::body));
    setAutoFillBackground(true);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown only when the column does not fit: then it says that the panel scrolls, and where.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui::styleSlimScrollBar(m_scroll->verticalScrollBar(), kScrollBarWidth);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setGeometry(rect());

    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
    column->setSpacing(kColumnSpacing);

    // 1. Battery group.
    m_batteryGroup = group(kGroupSpacing);
    m_batteryRow = new VolkoMainRow(QStringLiteral("Battery"), QString(), true, m_content);
    m_appModeRow = new VolkoDetailRow(QStringLiteral("App Mode"), QString(), m_content);
    m_batteryGroup->addWidget(m_batteryRow);
    m_batteryGroup->addWidget(m_appModeRow);
    column->addLayout(m_batteryGroup);
    column->addWidget(new VolkoSeparator(m_content));

    // 3. Details.
    m_detailsGroup = group(kGroupSpacing);
    column->addLayout(m_detailsGroup);
    column->addWidget(new VolkoSeparator(m_content));

    // 5-8. Weather and chat, when they exist.
    for (const auto& section : {m_options.weatherSection, m_options.chatSection}) {
        // An absent function and a null result both leave out the separator too, so two separators
        // never meet here.
        if (!section) continue;
        if (QWidget* w = section(m_content)) {
            column->addWidget(w);
            column->addWidget(new VolkoSeparator(m_content));
        }
    }

    // 9. Top apps.
    auto* topApps = group(kTopAppsSpacing);
    m_topAppsTitle = new PanelLabel(m_content);
    topApps->addWidget(m_topAppsTitle);
    m_topAppListHolder = new QWidget(m_content);
    m_topAppList = new QVBoxLayout(m_topAppListHolder);
    m_topAppList->setContentsMargins(0, 0, 0, 0);
    m_topAppList->setSpacing(kTopAppRowSpacing);
    topApps->addWidget(m_topAppListHolder);
    m_placeholder = new PanelLabel;
    m_placeholder->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    topApps->addWidget(
        holderWith(m_placeholder, QMargins(0, kPlaceholderPadding, 0, kPlaceholderPadding), m_content));
    column->addLayout(topApps);
    column->addWidget(new VolkoSeparator(m_content));

    // 11. Actions, with the settings block after the settings row.
    auto* actions = group(kActionSpacing);
    // The action rows are made once. applyState later pairs them with the state's actions by
    // index, so the builder has to keep this order in every state.
    const QList<PanelActionRow> rows = PanelViewBuilder::actions(false);
    for (const PanelActionRow& row : rows) {
        const PanelAction action = row.action;
        auto* view = new VolkoMenuAction(
            row.title.text, std::nullopt, row.showChevron, [this, action] { performAction(action); },
            m_content);
        view->apply(row);
        m_actionRows.append(view);
        actions->addWidget(view);
        // The block exists only because this action is in the list; connectSettingsBlock and
        // setShowMore use it without testing for null.
        if (action == PanelAction::toggleSettings) {
            m_settingsBlock = new SettingsBlock(m_content);
            actions->addWidget(m_settingsBlock);
        }
    }
    column->addLayout(actions);
    column->addStretch(1);

    m_scroll->setWidget(m_content);
    // The scroll area makes its widget opaque, and an opaque widget scrolls by moving the pixels
    // already drawn, the transparent corners of the rounded window with them. Transparent, the
    // column is drawn afresh over the root's background on every step.
    m_content->setAutoFillBackground(false);
    m_content->installEventFilter(this);
    connectSettingsBlock();
    m_built = true;
}

void MainRoot::connectSettingsBlock() {
    SettingsBlock* block = m_settingsBlock;
    connect(block, &SettingsBlock::displayModeChosen, this, [this](MenuBarDisplayMode::Value mode) {
        m_settings->setDisplayMode(mode);
        refresh();
    });
    connect(block, &SettingsBlock::batteryIconToggled, this, [this](bool on) {
        m_settings->setBatteryIconEnabled(on);
        refresh();
    });
    connect(block, &SettingsBlock::launchAtLoginToggled, this, [this](bool on) {
        // The switch then shows what the login-item service reports, not what was asked for.
        m_settings->setLaunchAtLogin(on);
        refresh();
    });
    connect(block, &SettingsBlock::drainAlertsToggled, this, [this](bool on) {
        m_settings->setDrainAlerts(on);
        refresh();
    });
    connect(block, &SettingsBlock::criticalPercentChanged, this, [this](int percent) {
        // Set before storing, so that if the store reports the change at once, the constructor's
        // handler finds an equal value and schedules nothing.
        m_criticalPct = percent;
        m_settings->setCriticalPercent(percent);
        refresh();
    });
    connect(block, &SettingsBlock::updatesClicked, this, [this] { m_settings->checkForUpdates(); });
    connect(block, &SettingsBlock::websiteClicked, this, [this] { m_settings->openWebsite(); });
}

PanelInputs MainRoot::inputs() const {
    PanelInputs in;
    in.model = m_model->values();
    in.whyLoaded = m_whyLoaded;
    in.showMore = m_showMore;
    in.criticalPct = m_criticalPct;
    // The block's settings are read afresh on every build while it is shown.
    if (m_showMore) in.settings = m_settings->read();
    // Must follow the read, which replaces in.settings whole and would overwrite this flag.
    in.settings.batterySettingsAvailable = m_batterySettingsAvailable;
    in.fileExists = m_options.fileExists;
    return in;
}

// Three changes in one turn of the event loop give one queued refresh. A direct refresh in between
// clears the flag but does not withdraw the queued call, which then just builds once more.
void MainRoot::scheduleRefresh() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &MainRoot::refresh, Qt::QueuedConnection);
}

void MainRoot::refresh() {
    // Cleared before building, so a change that arrives during the build queues another pass
    // instead of being lost.
    m_refreshPending = false;
    PanelViewState state = PanelViewBuilder::build(inputs());
    applyState(state);
    // Stored only after it has been applied: until then viewState() still returns the previous
    // state.
    m_state = std::move(state);
}

void MainRoot::applyState(const PanelViewState& state) {
    m_batteryRow->apply(state.batteryRow);
    applyTimeRow(state.timeRow);
    m_appModeRow->apply(state.appModeRow);
    applyDetailRows(state.detailRows);
    applyTopApps(state.topApps);
    for (qsizetype i = 0; i < state.actions.size() && i < m_actionRows.size(); ++i)
        m_actionRows.at(i)->apply(state.actions.at(i));
    // Without a block state the widget keeps its last contents.
    if (state.settingsBlock) applySettingsBlock(*state.settingsBlock);
}

// The row exists only while the state has one. The pointer is reset on deletion because timeRow()
// hands it out and the next call tests it.
void MainRoot::applyTimeRow(const std::optional<PanelRow>& row) {
    if (!row) {
        if (m_timeRow) {
            delete m_timeRow;
            m_timeRow = nullptr;
        }
        return;
    }
    if (!m_timeRow) {
        m_timeRow = new VolkoDetailRow(row->label.text, row->value.text, m_content);
        // Index 1 lies between the battery row at 0 and the app mode row.
        m_batteryGroup->insertWidget(1, m_timeRow);
    }
    m_timeRow->apply(*row);
}

// Rows are identified by label and position. New values under the same labels only update the
// widgets, while a changed, added or moved label rebuilds the whole group. The size test comes
// first and keeps the label loop within both lists.
void MainRoot::applyDetailRows(const QList<PanelRow>& rows) {
    bool same = rows.size() == m_detailRows.size();
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = rows.at(i).label.text == m_detailRows.at(i)->label();
    if (!same) {
        // A row came or went: the group is made anew, in the builder's order.
        qDeleteAll(m_detailRows);
        m_detailRows.clear();
        for (const PanelRow& row : rows) {
            auto* view = new VolkoDetailRow(row.label.text, row.value.text, m_content);
            m_detailsGroup->addWidget(view);
            m_detailRows.append(view);
        }
        ++m_rowRebuilds;
    }
    // Runs for new rows as well, since their constructor was given only the two texts.
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_detailRows.at(i)->apply(rows.at(i));
}

// Rows are identified by process id and position, so pids 10, 20 turning into 20, 10 count as a
// new set and are rebuilt. New rows get their full state in the constructor; only kept rows need
// apply.
void MainRoot::applyTopApps(const TopAppsSection& section) {
    m_topAppsTitle->applyText(section.title);
    bool same = section.rows.size() == m_topAppRows.size();
    for (qsizetype i = 0; same && i < section.rows.size(); ++i)
        same = section.rows.at(i).pid == m_topAppRows.at(i)->pid();
    if (!same) {
        qDeleteAll(m_topAppRows);
        m_topAppRows.clear();
        for (const TopAppRow& row : section.rows) {
            auto* view = new TopAppRowView(row, m_options.appIcons, m_topAppListHolder);
            m_topAppList->addWidget(view);
            m_topAppRows.append(view);
        }
        ++m_rowRebuilds;
    } else {
        for (qsizetype i = 0; i < section.rows.size(); ++i)
            m_topAppRows.at(i)->apply(section.rows.at(i));
    }
    m_topAppListHolder->setVisible(!section.rows.isEmpty());
    if (section.placeholder) m_placeholder->applyText(*section.placeholder);
    // Hides the holder made by holderWith, not just the label, so that the padding goes too. The
    // placeholder shows only when there are no rows and the state supplies a text.
    m_placeholder->parentWidget()->setVisible(section.rows.isEmpty() && section.placeholder.has_value());
}

void MainRoot::applySettingsBlock(const SettingsBlockState& block) {
    m_settingsBlock->apply(block);
}

void MainRoot::setShowMore(bool show) {
    if (m_showMore == show) return;
    m_showMore = show;
    // Before the animation: inputs() reads the settings only while m_showMore is set, so the block
    // has current values when it starts to open.
    refresh();
    m_settingsBlock->setExpanded(show, true);
}

void MainRoot::performAction(PanelAction action) {
    if (action == PanelAction::toggleSettings) {
        setShowMore(!m_showMore);
        return;
    }
    m_settings->perform(action);
}

// Updates what can differ between showings, then refreshes once at the end so the rows reflect it.
void MainRoot::appeared() {
    // Every showing starts at the battery rows, wherever the last one was scrolled to.
    m_scroll->verticalScrollBar()->setValue(0);
    m_batterySettingsAvailable = m_settings->batterySettingsAvailable();
    // The callback may outlive this widget; the guarded pointer is then null and the callback does
    // nothing.
    const QPointer<MainRoot> self(this);
    const bool present = m_settings->appeared(m_whyLoaded, this, [self] {
        if (!self) return;
        self->m_whyLoaded = true;
        self->refresh();
    });
    if (present) presentOnboarding();
    refresh();
}

// May run both from the constructor and from appeared(): the sheet is made once and reused, as
// dismissing only hides it. It is a sibling of the scroll area outside any layout, hence the
// explicit geometry and raise().
void MainRoot::presentOnboarding() {
    m_showOnboarding = true;
    if (!m_onboarding) {
        m_onboarding = new OnboardingSheet(PanelViewBuilder::onboarding(), this);
        connect(m_onboarding, &OnboardingSheet::gotIt, this, &MainRoot::dismissOnboarding);
    }
    m_onboarding->setGeometry(rect());
    m_onboarding->raise();
    m_onboarding->show();
}

void MainRoot::dismissOnboarding() {
    // The seen flag first, then the sheet goes.
    m_settings->markOnboardingSeen();
    m_showOnboarding = false;
    if (m_onboarding) m_onboarding->hide();
    // Takes the keyboard focus back from the hidden sheet, so that Escape reaches keyPressEvent.
    setFocus(Qt::OtherFocusReason);
}

void MainRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a window restored from
    // minimised, and do not count as a new appearance.
    if (!event->spontaneous()) appeared();
}

void MainRoot::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_bus->post(AppNotification::tessalClosePopover);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Measures at the wider of the panel and the actual width: with 300 and 340 it asks for the height
// at 340, where wrapped text may need fewer lines. Before the column exists it falls back to the
// constructed height. The result is at least 1.
int MainRoot::preferredHeight() const {
    const QLayout* column = m_content ? m_content->layout() : nullptr;
    if (!column) return m_height;
    const int w = std::max(m_width, width());
    const int h =
        column->hasHeightForWidth() ? column->totalHeightForWidth(w) : column->totalSizeHint().height();
    return std::max(h, 1);
}

bool MainRoot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        // After the layout has run: the column's new height is known then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const int h = preferredHeight();
                // Several layout requests may queue several checks, but only a different height is
                // announced. The initial -1 matches no height, so the first check always emits.
                if (h == m_lastPreferredHeight) return;
                m_lastPreferredHeight = h;
                Q_EMIT preferredHeightChanged(h);
            },
            Qt::QueuedConnection);
    }
    // The event is passed on, not consumed, so the column still handles its own layout request.
    return QWidget::eventFilter(watched, event);
}

void MainRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroll area and the sheet are in no layout, so both are fitted to the window by hand.
    m_scroll->setGeometry(rect());
    if (m_onboarding) m_onboarding->setGeometry(rect());
}

} // namespace tessal
