#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

class QAction;

namespace tessal {

struct AppServices;

// The dashboard window: made on opening with a fresh view, hidden (not closed) by "Close Window",
// brought to the front while visible, and widened when the dashboard's card width grows. Closing
// it never quits. Main thread only.
class DashboardWindow final : public QObject {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*()>;

    static constexpr int kHeight = 560;
    static constexpr int kMinWidth = 420;
    static constexpr QSize kMinimumSize{360, 420};
    static constexpr int kFollowFloor = 400;
    static constexpr int kFollowThreshold = 8;

    static QColor background();

    explicit DashboardWindow(const AppServices& services, QObject* parent = nullptr);
    ~DashboardWindow() override;

    // What the window shows; the default is an empty dark panel.
    void setContentFactory(ContentFactory factory) { m_factory = std::move(factory); }
    // Brings a visible window to the front; otherwise makes a new one with the given key
    // equivalents (an earlier, hidden one is dropped) and shows it.
    void open(const QList<QAction*>& keyEquivalents);
    // Hides the window if there is one.
    void close();
    // Raises the window and gives it the keyboard, if there is one.
    void bringToFront();
    // Widens the window to the card width (at least 400), never narrower than it is.
    void followWidth();

    QWidget* window() const { return m_window.data(); }

private:
    QWidget* makeWindow(const QList<QAction*>& keyEquivalents);
    int preferredWidth() const;

    const AppServices& m_services;
    ContentFactory m_factory;
    QPointer<QWidget> m_window;
};

} // namespace tessal
