/*
 * Checks a bus that emits each posted AppNotification as a signal: the text behind the names, and
 * the thread on which handlers run. A post from the main thread reaches its handler before post
 * returns, while a post from a worker waits until the main thread processes events. The tests
 * themselves run on the main thread and join each worker before they look at what it left behind.
 */
#include "base/AppBus.h"

#include <QCoreApplication>
#include <QSet>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

using namespace tessal;

class TestAppBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawValues_data() {
        QTest::addColumn<AppNotification>("name");
        QTest::addColumn<QString>("raw");
        QTest::newRow("rebuild") << AppNotification::tessalRebuildStatusItem
                                 << "tessalvorn.rebuildStatusItem";
        QTest::newRow("open") << AppNotification::tessalOpenDashboard << "tessalvorn.openDashboard";
        QTest::newRow("display") << AppNotification::tessalMenuBarDisplayChanged
                                 << "tessalvorn.menuBarDisplayChanged";
        QTest::newRow("prefs") << AppNotification::tessalDashboardPrefsChanged
                               << "tessalvorn.dashboardPrefsChanged";
        QTest::newRow("customize") << AppNotification::tessalToggleCustomize << "tessalvorn.toggleCustomize";
        QTest::newRow("close dash") << AppNotification::tessalCloseDashboard << "tessalvorn.closeDashboard";
        QTest::newRow("close popover") << AppNotification::tessalClosePopover << "tessalvorn.closePopover";
    }

    void rawValues() {
        QFETCH(AppNotification, name);
        QFETCH(QString, raw);
        QCOMPARE(rawValue(name), raw);
    }

    void postFromMainIsDeliveredAtOnce() {
        AppBus bus;
        QList<AppNotification> got;
        // The test object lives on the main thread, so this handler runs inside post. The list is
        // compared with no event processing in between, so a queued delivery would leave it empty.
        connect(&bus, &AppBus::notified, this, [&got](AppNotification n) { got << n; });
        bus.post(AppNotification::tessalOpenDashboard);
        bus.post(AppNotification::tessalClosePopover);
        QCOMPARE(got, (QList<AppNotification>{AppNotification::tessalOpenDashboard,
                                              AppNotification::tessalClosePopover}));
    }

    void postFromWorkerArrivesOnMainThread() {
        AppBus bus;
        QList<QThread*> threads;
        // No context object: the handler runs on whichever thread emits, which must be the main one.
        connect(&bus, &AppBus::notified,
                [&threads](AppNotification) { threads << QThread::currentThread(); });
        std::thread worker([&bus] {
            bus.post(AppNotification::tessalRebuildStatusItem);
            bus.post(AppNotification::tessalToggleCustomize);
        });
        // Joining first makes sure both posts are already made, so the empty list below means they
        // were held back, not that they had yet to happen.
        worker.join();
        QVERIFY(threads.isEmpty()); // queued, not run on the worker
        QCoreApplication::processEvents();
        QCOMPARE(threads.size(), 2);
        for (QThread* t : threads)
            QCOMPARE(t, QCoreApplication::instance()->thread());
    }

    void busMadeOnWorkerLivesOnMainThread() {
        std::unique_ptr<AppBus> fromWorker;
        // A QObject belongs to the thread that creates it unless it is moved. Left on this
        // finished worker, the bus would have no event loop to run its queued posts.
        std::thread worker([&fromWorker] { fromWorker = std::make_unique<AppBus>(); });
        worker.join();
        QCOMPARE(fromWorker->thread(), QCoreApplication::instance()->thread());
    }
};

QTEST_GUILESS_MAIN(TestAppBus)
#include "tst_appbus.moc"
