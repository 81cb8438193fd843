#include "ui/ScrollAreaAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

// A screen reader counts a scroll area's children, then asks for each. Between the two the
// area's vertical scroll bar can hide.
class TestScrollAreaAccessible : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { tessal::ui::installScrollAreaAccessibility(); }

    void childGoneSinceCountedIsNothing() {
        QScrollArea area;
        auto* content = new QWidget;
        content->setFixedSize(80, 1000);
        area.setWidget(content);
        area.resize(100, 100);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
        QVERIFY(iface && iface->isValid());
        QCOMPARE(iface->role(), QAccessible::Client);
        QCOMPARE(iface->childCount(), 2);
        QCOMPARE(iface->child(0)->object(), area.viewport());
        QAccessibleInterface* bar = iface->child(1);
        QCOMPARE(bar->object(), area.verticalScrollBar()->parentWidget());
        QCOMPARE(iface->indexOfChild(bar), 1);

        content->setFixedSize(80, 10);
        QTRY_VERIFY(!area.verticalScrollBar()->isVisible());
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->indexOfChild(bar), -1);
        // A list of two just freed: where the area's new one-entry list is made, its second slot
        // holds a live pointer, which an unchecked read would take for the child.
        { volatile auto stale = new QWidgetList{area.viewport(), &area}; delete stale; }
        QVERIFY(!iface->child(1));
        QVERIFY(!iface->child(-1));
    }

    void textEditKeepsItsOwn() {
        // Scroll areas that Qt reads as something more (text, lists) are not ours to answer for.
        QTextEdit edit;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&edit);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
    }
};

QTEST_MAIN(TestScrollAreaAccessible)
#include "tst_scrollareaaccessible.moc"
