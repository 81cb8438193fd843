/*
 * Checks which key presses count as dashboard keys and how a catcher delivers them in a live
 * window. A table runs the pure mapping over key and modifier pairs. A second test attaches a
 * catcher to a root widget with a line edit inside, sends key events, and compares the action
 * counts with the keys that got past to the root's own handler. That test is one running sequence
 * whose counters carry over, so the order of the presses matters.
 */
#include "dashboard/DashboardKeyCatcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace tessal::dashboard;

// Lets the table hold DashboardKey values in a column and QFETCH read them back.
Q_DECLARE_METATYPE(DashboardKey)

namespace {

// Records the keys that reach it past the catcher; the modifier keys themselves are left out.
class Root final : public QWidget {
public:
    QList<int> passed;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // QTest::keyClick sends a press for each held modifier too, so Shift+Escape would
        // otherwise record Key_Shift.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt) passed << key;
        QWidget::keyPressEvent(event);
    }
};

} // namespace

class TestDashboardKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyFor_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<DashboardKey>("expected");
        using M = Qt::KeyboardModifiers;
        // Escape counts whatever modifiers are held.
        QTest::newRow("escape") << int(Qt::Key_Escape) << M() << DashboardKey::escape;
        QTest::newRow("shift escape") << int(Qt::Key_Escape) << M(Qt::ShiftModifier) << DashboardKey::escape;
        QTest::newRow("ctrl escape") << int(Qt::Key_Escape) << M(Qt::ControlModifier) << DashboardKey::escape;
        // The comma needs Control; Alt or the keypad flag beside it changes nothing.
        QTest::newRow("ctrl comma") << int(Qt::Key_Comma) << M(Qt::ControlModifier) << DashboardKey::comma;
        QTest::newRow("ctrl alt comma")
            << int(Qt::Key_Comma) << (Qt::ControlModifier | Qt::AltModifier) << DashboardKey::comma;
        QTest::newRow("ctrl keypad comma")
            << int(Qt::Key_Comma) << (Qt::ControlModifier | Qt::KeypadModifier) << DashboardKey::comma;
        // Shift turns the comma key into "<".
        QTest::newRow("ctrl shift comma")
            << int(Qt::Key_Less) << (Qt::ControlModifier | Qt::ShiftModifier) << DashboardKey::none;
        QTest::newRow("plain comma") << int(Qt::Key_Comma) << M() << DashboardKey::none;
        QTest::newRow("alt comma") << int(Qt::Key_Comma) << M(Qt::AltModifier) << DashboardKey::none;
        QTest::newRow("meta comma") << int(Qt::Key_Comma) << M(Qt::MetaModifier) << DashboardKey::none;
        QTest::newRow("ctrl period") << int(Qt::Key_Period) << M(Qt::ControlModifier) << DashboardKey::none;
        QTest::newRow("ctrl w") << int(Qt::Key_W) << M(Qt::ControlModifier) << DashboardKey::none;
    }
    void keyFor() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(DashboardKey, expected);
        QCOMPARE(dashboardKeyFor(key, modifiers), expected);
    }

    void catcherOnRootAndChildren() {
        Root root;
        auto* field = new QLineEdit(&root);
        auto* layout = new QVBoxLayout(&root);
        layout->addWidget(field);
        DashboardKeyCatcher catcher;
        int escapes = 0, commas = 0;
        catcher.setOnEscape([&] { ++escapes; });
        catcher.setOnComma([&] { ++commas; });
        catcher.attach(&root);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Focus arrives some time after the window shows, so this polls instead of checking once.
        QTRY_VERIFY(root.hasFocus());

        QTest::keyClick(&root, Qt::Key_Escape, Qt::ShiftModifier);
        QTest::keyClick(&root, Qt::Key_Comma, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(&root, Qt::Key_Comma);
        QCOMPARE(escapes, 1);
        QCOMPARE(commas, 1);
        // Only the plain comma got past; Shift+Escape and Ctrl+Alt+comma went to the actions.
        QCOMPARE(root.passed, QList<int>{Qt::Key_Comma});

        // A child that leaves Escape alone lets it up to the root; text keys stay with the child.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        QTest::keyClick(field, Qt::Key_Comma);
        // The second Escape was pressed in the field, so the count goes from 1 to 2.
        QCOMPARE(escapes, 2);
        QCOMPARE(field->text(), QStringLiteral(","));

        // Without actions both keys are still swallowed.
        catcher.setOnEscape({});
        catcher.setOnComma({});
        // Drops the plain comma recorded earlier, which would make the final emptiness check fail.
        root.passed.clear();
        QTest::keyClick(&root, Qt::Key_Escape);
        QTest::keyClick(&root, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(root.passed.isEmpty());
    }
};

// Real widgets are shown, so the test needs a full application object.
QTEST_MAIN(TestDashboardKeys)
#include "tst_dashboardkeys.moc"
