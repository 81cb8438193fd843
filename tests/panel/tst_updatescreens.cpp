// The updater's windows as the user sees them, saved as update-<state>.png.

#include "panel/MessageBoxPrompter.h"
#include "panel/UpdateProgressPanel.h"
#include "ui/Screenshot.h"
#include "ui/Theme.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstaller.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace tessal;
using namespace tessal::update;

// Each test builds one window of the updater from fixed texts, checks what it shows and then saves
// it. The picture itself is not compared; only the result of saveScreenshot() must not be empty,
// so a change in looks is seen only by opening the file.
class TestUpdateScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::installTheme(*qApp); }

    void offer() {
        // The tags go in with two hyphens and are shown with the second one as a space, whereas
        // the detail line in progress() keeps the tag as it is.
        const auto box = MessageBoxPrompter::makeBox(UpdateChecker::offerAlert(
            QStringLiteral("v0.1.0-Vorn-Beta"), QStringLiteral("v0.2.0-Vorn-Beta")));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("You're running v0.1.0-Vorn Beta.\n\nv0.2.0-Vorn Beta is available.\n\n"
                                "Download and install now? Tessal will restart when done."));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Install Update"));
        QVERIFY(!ui::saveScreenshot(box.get(), QStringLiteral("update-offer")).isEmpty());
    }

    void progress_data() {
        QTest::addColumn<qint64>("expected");
        QTest::newRow("known-length") << qint64(3774873);
        QTest::newRow("unknown-length") << qint64(-1);
    }
    void progress() {
        QFETCH(qint64, expected);
        UpdateProgressPanel panel;
        panel.begin(QStringLiteral("v0.2.0-Vorn-Beta"), QStringLiteral("tessalvorn.io"), [] {});
        panel.setProgress(1572864, expected);
        panel.setDetail(progressDetail(1572864, expected, QStringLiteral("v0.2.0-Vorn-Beta")));
        // 1572864 is 1.5 × 1048576 and 3774873 is just under 3.6 × 1048576, so an MB is 1048576
        // bytes here. The share is 41.67 %, expected as 41: it is cut, not rounded. With -1 there
        // is no share to show.
        QCOMPARE(panel.detailLabel()->text(),
                 expected > 0 ? QStringLiteral("41% \u00B7 1.5 MB of 3.6 MB")
                              : QStringLiteral("1.5 MB downloaded \u00B7 v0.2.0-Vorn-Beta"));
        QCOMPARE(panel.bar()->maximum() == 0, expected < 1); // indeterminate without a size
        QCOMPARE(panel.windowTitle(), QStringLiteral("Tessal Update"));
        // The row's tag is part of the name, so the two rows don't overwrite each other's picture.
        QVERIFY(!ui::saveScreenshot(&panel, QStringLiteral("update-progress-") +
                                                QString::fromLatin1(QTest::currentDataTag()))
                     .isEmpty());
        panel.end();
    }

    void failed() {
        const auto box = MessageBoxPrompter::makeBox(
            {QStringLiteral("Update Failed"),
             QStringLiteral("The downloaded update's signature is not valid; nothing was installed."),
             UpdateAlert::Style::warning,
             {QStringLiteral("Open Website"), QStringLiteral("Cancel")}});
        QCOMPARE(box->icon(), QMessageBox::Warning);
        // Left at its default, QMessageBox would guess the format and could render markup in the
        // message.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(!ui::saveScreenshot(box.get(), QStringLiteral("update-failed")).isEmpty());
    }
};

QTEST_MAIN(TestUpdateScreens)
#include "tst_updatescreens.moc"
