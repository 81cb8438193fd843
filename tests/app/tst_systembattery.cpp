/*
 * Checks how the system battery item in the menu bar is hidden and given back, and how the
 * preferred position of the application's own item is worked out and stored. A fake item records
 * each command as text and a fake clock drives the repeated passes, so nothing on the real desktop
 * is touched. Each test puts values into a fresh settings store, sets the fake's reply to the read
 * command, calls the code and compares the whole list of recorded commands, order included. The
 * helpers at the top build those expected lists, and the tables feed one check many inputs.
 */
#include "app/MenuBarPositionStore.h"
#include "app/SystemBatteryMenuHider.h"
#include "base/Constants.h"
#include "platform/fake/FakeDesktopIntegration.h"

#include "FakeClock.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using namespace tessal;
using Hider = SystemBatteryMenuHider;

namespace {

// The value is read from the current host's domain only, although hiding and restoring write it
// both with and without -currentHost.
const QString kRead = QStringLiteral("defaults -currentHost read com.apple.controlcenter Battery");
// Comes after the writes in the expected lists, so both processes are stopped only once the new
// values are in place.
const QStringList kReload{QStringLiteral("killall ControlCenter"), QStringLiteral("killall SystemUIServer")};

// The number 8 is the hidden state. It is written in both domains together with the visibility
// flags, and the order matters because the lists are compared element by element.
QStringList hideWrites() {
    return {
        QStringLiteral("defaults -currentHost write com.apple.controlcenter Battery -int 8"),
        QStringLiteral("defaults -currentHost write com.apple.controlcenter \"NSStatusItem Visible Battery\" "
                       "-bool false"),
        QStringLiteral(
            "defaults -currentHost write com.apple.controlcenter BatteryShowPercentage -bool false"),
        QStringLiteral("defaults write com.apple.controlcenter Battery -int 8"),
        QStringLiteral("defaults write com.apple.controlcenter \"NSStatusItem Visible Battery\" -bool false"),
        QStringLiteral(
            "defaults write com.apple.systemuiserver \"NSStatusItem Visible com.apple.menuextra.battery\" "
            "-bool false"),
    };
}

// Only the number comes from the caller; the visibility flags and the percentage are set to true
// whatever they were before the hide. Unlike in hideWrites(), both Battery numbers come first. The
// value is text, so a row can spell out a 64-bit number exactly.
QStringList restoreWrites(const QString& value) {
    return {
        QStringLiteral("defaults -currentHost write com.apple.controlcenter Battery -int ") + value,
        QStringLiteral("defaults write com.apple.controlcenter Battery -int ") + value,
        QStringLiteral("defaults -currentHost write com.apple.controlcenter \"NSStatusItem Visible Battery\" "
                       "-bool true"),
        QStringLiteral(
            "defaults -currentHost write com.apple.controlcenter BatteryShowPercentage -bool true"),
        QStringLiteral("defaults write com.apple.controlcenter \"NSStatusItem Visible Battery\" -bool true"),
        QStringLiteral(
            "defaults write com.apple.systemuiserver \"NSStatusItem Visible com.apple.menuextra.battery\" "
            "-bool true"),
    };
}

// The commands of one pass: the read, six writes and, with a reload, two killall calls. That makes
// nine entries with a reload and seven without. The writes are expected even when the item already
// reads as hidden.
QStringList expectedHide(bool reload) {
    QStringList calls{kRead};
    calls += hideWrites();
    if (reload) calls += kReload;
    return calls;
}

// Keeps two cases apart: an invalid variant becomes nullopt, a command without output, while
// QVariant("") is valid and becomes an empty string.
std::optional<QString> reply(const QVariant& v) {
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

// An integer stays an integer, a text a text; invalid means absent.
void storeSaved(Settings& settings, const QVariant& saved) {
    if (!saved.isValid()) return;
    // The type has to survive, because a saved "22" stored as text must not be taken for the
    // number 22: the restore table expects 18 for it.
    if (saved.typeId() == QMetaType::QString)
        settings.setString(kSavedSystemBatteryMenuValue, saved.toString());
    else
        settings.setInt(kSavedSystemBatteryMenuValue, saved.toLongLong());
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so rows share
// nothing but the temporary directory.
class TestSystemBattery : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The hider is built from the three objects declared before it, so it comes last here and is
    // destroyed first.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<platform::FakeSystemBatteryItem> m_item;
    std::unique_ptr<test::FakeClock> m_clock;
    std::unique_ptr<Hider> m_hider;

    // The fallback -999 occurs in no table, so a missing value shows up as a failure and can't
    // pass for a real one.
    qint64 saved() const { return m_settings->intValue(kSavedSystemBatteryMenuValue, -999); }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        // m_dir lives as long as the test object, so a settings file left by the previous row has
        // to go before the new store is opened on the same path.
        QFile::remove(m_dir.filePath(QStringLiteral("settings.json")));
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.json")));
        m_item = std::make_unique<platform::FakeSystemBatteryItem>();
        m_clock = std::make_unique<test::FakeClock>();
        m_hider = std::make_unique<Hider>(*m_item, *m_settings, *m_clock);
    }

    // Releases in the reverse order of init(), so the hider goes while the item, settings and
    // clock it was given still exist.
    void cleanup() {
        m_hider.reset();
        m_clock.reset();
        m_item.reset();
        m_settings.reset();
    }

    // The replacement counts as on unless a real boolean false is stored. A missing key reads as
    // on, and so does the text "false", because its type is wrong.
    void isEnabledReadsTheSwitch_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("false")) << true;
    }

    // An invalid variant passes both branches and leaves the key unset, which is the "absent" row.
    void isEnabledReadsTheSwitch() {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        if (stored.typeId() == QMetaType::Bool)
            m_settings->setBool(kReplaceSystemBattery, stored.toBool());
        else if (stored.isValid())
            m_settings->setString(kReplaceSystemBattery, stored.toString());
        QCOMPARE(Hider::isEnabled(*m_settings), enabled);
    }

    // One hide: what the item's value was, what had been saved before, and what the pass does.
    void hidePass_data() {
        // Two rules decide the rows. A reload happens when it is forced or when the value read is
        // not 8. The value read is saved unless it is unreadable, 0 or 8; then the earlier saved
        // value stays, or 18 is stored if there was none. So reading 18 over a saved 22 leaves 18,
        // while reading "18a" leaves 22.
        QTest::addColumn<QVariant>("current"); // the tool's output; invalid: no output
        QTest::addColumn<QVariant>("savedBefore");
        QTest::addColumn<bool>("forceReload");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<qint64>("savedAfter");
        QTest::newRow("first launch, 18") << QVariant("18\n") << QVariant() << true << true << qint64(18);
        QTest::newRow("18 replaces an older saved value")
            << QVariant("18") << QVariant(qint64(22)) << false << true << qint64(18);
        // The hidden value must not be saved over the user's own: restoring would otherwise write
        // 8 again and the item would stay hidden.
        QTest::newRow("enforcement finds 8")
            << QVariant("8\n") << QVariant(qint64(18)) << false << false << qint64(18);
        QTest::newRow("8 when nothing was saved")
            << QVariant("8") << QVariant() << false << false << qint64(18);
        QTest::newRow("forced reload although 8")
            << QVariant("8") << QVariant(qint64(18)) << true << true << qint64(18);
        QTest::newRow("unreadable, nothing saved") << QVariant() << QVariant() << false << true << qint64(18);
        QTest::newRow("unreadable keeps the saved value")
            << QVariant() << QVariant(qint64(22)) << false << true << qint64(22);
        QTest::newRow("garbage counts as unreadable")
            << QVariant("18a") << QVariant(qint64(22)) << false << true << qint64(22);
        QTest::newRow("empty output") << QVariant("") << QVariant() << false << true << qint64(18);
        // A 0 still causes a reload since it is not 8, but it never becomes the value to restore.
        QTest::newRow("0 is not saved")
            << QVariant("0") << QVariant(qint64(22)) << false << true << qint64(22);
        QTest::newRow("0, nothing saved") << QVariant("0") << QVariant() << false << true << qint64(18);
        QTest::newRow("negative value is saved")
            << QVariant("-3") << QVariant() << false << true << qint64(-3);
    }

    // Calls the static pass directly, without the timer or m_hider, so each row sees exactly one
    // pass.
    void hidePass() {
        QFETCH(QVariant, current);
        QFETCH(QVariant, savedBefore);
        QFETCH(bool, forceReload);
        QFETCH(bool, reloads);
        QFETCH(qint64, savedAfter);
        storeSaved(*m_settings, savedBefore);
        m_item->setBatteryValueReply(reply(current));

        Hider::hideIfNeeded(forceReload, *m_item, *m_settings);

        QCOMPARE(m_item->calls(), expectedHide(reloads));
        QCOMPARE(saved(), savedAfter);
        QCOMPARE(m_settings->boolValue(kDidHideSystemBattery), true);
        // No row stores the switch beforehand. The pass itself turns the implied "on" into a
        // stored boolean.
        QCOMPARE(m_settings->type(kReplaceSystemBattery), Settings::Type::Bool);
        QCOMPARE(m_settings->boolValue(kReplaceSystemBattery), true);
    }

    // Even a forced pass stops before the read, and neither the flag nor a saved value is left
    // behind.
    void hideDoesNothingWhileSwitchedOff() {
        m_settings->setBool(kReplaceSystemBattery, false);
        m_item->setBatteryValueReply(QStringLiteral("18"));
        Hider::hideIfNeeded(true, *m_item, *m_settings);
        QVERIFY(m_item->calls().isEmpty());
        QVERIFY(!m_settings->contains(kDidHideSystemBattery));
        QVERIFY(!m_settings->contains(kSavedSystemBatteryMenuValue));
    }

    // Launch, enforcement passes, the user switching the replacement off and on, and quitting.
    void enforcementAndSwitching() {
        m_item->setBatteryValueReply(QStringLiteral("18\n"));
        Hider::hideIfNeeded(true, *m_item, *m_settings);
        m_hider->startEnforcing();
        // Still the list of a single pass: startEnforcing() only sets up the timer, and the first
        // pass of its own comes a full interval later.
        QCOMPARE(m_item->calls(), expectedHide(true));
        QVERIFY(m_hider->isEnforcing());
        QCOMPARE(m_clock->timers().size(), size_t(1));
        QCOMPARE(m_clock->timers().front()->interval(), 45.0);
        QCOMPARE(m_clock->timers().front()->tolerance(), 10.0);

        // The item stays hidden: the pass only rewrites.
        m_item->clearCalls();
        m_item->setBatteryValueReply(QStringLiteral("8\n"));
        // 44.9 is just short of the interval of 45; the following 0.1 completes it and triggers
        // the pass.
        m_clock->advance(44.9);
        QVERIFY(m_item->calls().isEmpty());
        m_clock->advance(0.1);
        QCOMPARE(m_item->calls(), expectedHide(false));

        // The user showed it again in the system settings: saved, hidden and reloaded.
        m_item->clearCalls();
        m_item->setBatteryValueReply(QStringLiteral(" 12 "));
        // The reply " 12 " is trimmed and differs from 8, so 12 replaces the saved 18 and the pass
        // reloads without being forced.
        m_clock->advance(45);
        QCOMPARE(m_item->calls(), expectedHide(true));
        QCOMPARE(saved(), 12);

        // Switching the replacement off stops the passes and gives the item back.
        m_item->clearCalls();
        m_hider->setEnabled(false);
        QCOMPARE(m_item->calls(), restoreWrites(QStringLiteral("12")) + kReload);
        QVERIFY(!m_hider->isEnforcing());
        // The fallback is the opposite of the expected value, so a key that was never written
        // would fail the comparison.
        QCOMPARE(m_settings->boolValue(kReplaceSystemBattery, true), false);
        QCOMPARE(m_settings->boolValue(kDidHideSystemBattery, true), false);
        QCOMPARE(saved(), 12);

        // Time passes and the application quits: nothing more is written.
        m_item->clearCalls();
        m_clock->advance(200);
        // The restore above cleared the flag that a hide had taken place, so this second restore
        // has nothing to do. The 200 before it covers four intervals, which shows that the timer
        // is gone as well.
        m_hider->restoreIfNeeded();
        QVERIFY(m_item->calls().isEmpty());

        // Switching it on hides with a reload even though the value reads hidden, and enforces again.
        m_item->setBatteryValueReply(QStringLiteral("8"));
        // The reply is 8, so an unforced pass would not reload; the reload expected here shows
        // that switching on forces one.
        m_hider->setEnabled(true);
        QCOMPARE(m_item->calls(), expectedHide(true));
        QVERIFY(m_hider->isEnforcing());
        QCOMPARE(m_settings->boolValue(kReplaceSystemBattery, false), true);
        m_item->clearCalls();
        m_clock->advance(45);
        QCOMPARE(m_item->calls(), expectedHide(false));
    }

    // Starting twice must leave one timer. With two, each interval would rewrite everything twice.
    void startEnforcingReplacesTheTimer() {
        m_hider->startEnforcing();
        m_hider->startEnforcing();
        QCOMPARE(m_clock->timers().size(), size_t(1));
        m_item->setBatteryValueReply(QStringLiteral("8"));
        m_clock->advance(45);
        QCOMPARE(m_item->calls(), expectedHide(false)); // one pass, not two
    }

    // With the switch off no timer is created at all, so there is none that wakes up just to find
    // nothing to do.
    void startEnforcingNeedsTheSwitchOn() {
        m_settings->setBool(kReplaceSystemBattery, false);
        m_hider->startEnforcing();
        QVERIFY(!m_hider->isEnforcing());
        QVERIFY(m_clock->timers().empty());
    }

    // A stored integer is written back as it is, negative or as large as int64 allows. A missing
    // value, a text, 0 and 8 all fall back to 18; writing 8 back would keep the item hidden.
    void restoreWritesTheSavedValue_data() {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<QString>("written");
        QTest::newRow("22") << QVariant(qint64(22)) << "22";
        QTest::newRow("negative") << QVariant(qint64(-3)) << "-3";
        QTest::newRow("int64 max") << QVariant(std::numeric_limits<qint64>::max()) << "9223372036854775807";
        QTest::newRow("absent") << QVariant() << "18";
        QTest::newRow("text") << QVariant(QStringLiteral("22")) << "18";
        QTest::newRow("0") << QVariant(qint64(0)) << "18";
        QTest::newRow("8") << QVariant(qint64(8)) << "18";
    }

    void restoreWritesTheSavedValue() {
        QFETCH(QVariant, saved);
        QFETCH(QString, written);
        storeSaved(*m_settings, saved);
        // No hide has run in this test, so the flag is set by hand; without it restoreIfNeeded()
        // would write nothing.
        m_settings->setBool(kDidHideSystemBattery, true);
        m_hider->restoreIfNeeded();
        QCOMPARE(m_item->calls(), restoreWrites(written) + kReload);
        QCOMPARE(m_settings->boolValue(kDidHideSystemBattery, true), false);
    }

    void restoreStopsEnforcing() {
        Hider::hideIfNeeded(true, *m_item, *m_settings);
        m_hider->startEnforcing();
        m_hider->restoreIfNeeded();
        QVERIFY(!m_hider->isEnforcing());
        m_item->clearCalls();
        // 100 covers two intervals of 45, so a timer that was still running would have recorded
        // calls.
        m_clock->advance(100);
        QVERIFY(m_item->calls().isEmpty());
    }

    // Without an earlier hide there is nothing to give back: the commands are skipped, but the
    // user's choice is stored all the same.
    void switchingOffBeforeAnyHideOnlyStores() {
        m_hider->setEnabled(false);
        QVERIFY(m_item->calls().isEmpty());
        QCOMPARE(m_settings->boolValue(kReplaceSystemBattery, true), false);
    }

    // On an unsupported desktop every entry point returns without commands, timers or changes to
    // the settings. The read gives no value although a reply of "18" is waiting.
    void unsupportedItemIsLeftAlone() {
        m_item->setSupported(false);
        m_item->setBatteryValueReply(QStringLiteral("18"));
        m_settings->setBool(kDidHideSystemBattery, true); // even a stale flag from elsewhere

        Hider::hideIfNeeded(true, *m_item, *m_settings);
        m_hider->startEnforcing();
        m_hider->setEnabled(true);
        m_hider->setEnabled(false);
        m_hider->restoreIfNeeded();
        QCOMPARE(Hider::readBatteryPref(*m_item), std::nullopt);

        QVERIFY(m_item->calls().isEmpty());
        QVERIFY(m_clock->timers().empty());
        // The flag set above is the only key, so neither call to setEnabled() stored the switch.
        // It also stays true, since the restore did not run.
        QCOMPARE(m_settings->keys(), QStringList{kDidHideSystemBattery});
        QCOMPARE(m_settings->boolValue(kDidHideSystemBattery), true);
    }

    // Accepts white space at both ends, Unicode kinds included, then at most one sign and ASCII
    // decimal digits that fit int64. Anything else gives no value, so a caller can tell it from a
    // real number.
    void parseBatteryPref_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QVariant>("value"); // invalid: no value
        QTest::newRow("18") << "18" << QVariant(qint64(18));
        QTest::newRow("blanks and line break") << "  18 \n" << QVariant(qint64(18));
        QTest::newRow("CRLF and tab") << "\t18\r\n" << QVariant(qint64(18));
        // The literal is split because a hex escape takes in all hex digits that follow: without
        // the break, the digits 18 would become part of the escape.
        QTest::newRow("no-break and em spaces") << QString::fromUtf8("\xc2\xa0"
                                                                     "18\xe2\x80\x83")
                                                << QVariant(qint64(18));
        QTest::newRow("next-line and ideographic space") << QString::fromUtf8("\xe3\x80\x80"
                                                                              "18\xc2\x85")
                                                         << QVariant(qint64(18));
        QTest::newRow("no-break space inside") << QString::fromUtf8("1\xc2\xa0"
                                                                    "8")
                                               << QVariant();
        QTest::newRow("no-break space after the sign") << QString::fromUtf8("-\xc2\xa0"
                                                                            "8")
                                                       << QVariant();
        QTest::newRow("plus") << "+18" << QVariant(qint64(18));
        QTest::newRow("minus") << "-3" << QVariant(qint64(-3));
        QTest::newRow("minus zero") << "-0" << QVariant(qint64(0));
        // Leading zeros don't switch to octal, and the "0x12" row below shows that there is no
        // hexadecimal either; with base detection it would have read as 18.
        QTest::newRow("leading zeros") << "0008" << QVariant(qint64(8));
        QTest::newRow("int64 max") << "9223372036854775807" << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("int64 min") << "-9223372036854775808" << QVariant(std::numeric_limits<qint64>::min());
        // A number out of range gives no value; it is neither wrapped nor cut to the limit.
        QTest::newRow("one above int64 max") << "9223372036854775808" << QVariant();
        QTest::newRow("one below int64 min") << "-9223372036854775809" << QVariant();
        QTest::newRow("18a") << "18a" << QVariant();
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("blanks only") << " \n" << QVariant();
        QTest::newRow("sign alone") << "-" << QVariant();
        QTest::newRow("two signs") << "+-1" << QVariant();
        QTest::newRow("inner blank") << "1 8" << QVariant();
        QTest::newRow("hex") << "0x12" << QVariant();
        QTest::newRow("fraction") << "18.0" << QVariant();
        QTest::newRow("full-width digits") << QString::fromUtf8("\xef\xbc\x91\xef\xbc\x98") << QVariant();
        QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("\xd9\xa3") << QVariant();
        // Only the outer line break is trimmed. The inner one stays and makes the text invalid, so
        // the first line is not taken on its own.
        QTest::newRow("two lines") << "18\n8\n" << QVariant();
    }

    void parseBatteryPref() {
        QFETCH(QString, output);
        QFETCH(QVariant, value);
        // The optional type is spelled out in one branch because a plain integer and std::nullopt
        // have no common type for the conditional operator.
        const std::optional<qint64> expected =
            value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
        QCOMPARE(Hider::parseBatteryPref(output), expected);
    }

    // Exactly one command is sent, the one with -currentHost. Without output from it the result is
    // empty, with no fallback to 18 at this level.
    void readBatteryPrefAsksTheCurrentHost() {
        m_item->setBatteryValueReply(QStringLiteral("18\n"));
        QCOMPARE(Hider::readBatteryPref(*m_item), std::optional<qint64>(18));
        QCOMPARE(m_item->calls(), QStringList{kRead});
        m_item->setBatteryValueReply(std::nullopt);
        QCOMPARE(Hider::readBatteryPref(*m_item), std::nullopt);
    }

    // The stored fraction is limited to 0 to 1 and mapped to 80 + 420 * fraction: 0.123 gives 80 +
    // 51.66 = 131.66, 2.5 is cut to 1 and gives 500, and -1 is cut to 0 and gives 80. A missing
    // value gives 143, the same as 0.15. The text "0.9" gives 143 too, not 458, because only a
    // stored double counts.
    void preferredScore_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << QVariant() << 143.0 << "143.0";
        QTest::newRow("2.5") << QVariant(2.5) << 500.0 << "500.0";
        QTest::newRow("-1") << QVariant(-1.0) << 80.0 << "80.0";
        QTest::newRow("0") << QVariant(0.0) << 80.0 << "80.0";
        QTest::newRow("1") << QVariant(1.0) << 500.0 << "500.0";
        QTest::newRow("0.001") << QVariant(0.001) << 80.42 << "80.42";
        QTest::newRow("0.123") << QVariant(0.123) << 131.66 << "131.66";
        QTest::newRow("huge") << QVariant(1e300) << 500.0 << "500.0";
        QTest::newRow("stored as text") << QVariant(QStringLiteral("0.9")) << 143.0 << "143.0";
    }

    void preferredScore() {
        QFETCH(QVariant, stored);
        QFETCH(double, score);
        QFETCH(QString, text);
        if (stored.typeId() == QMetaType::Double)
            m_settings->setDouble(kMenuBarPosition, stored.toDouble());
        else if (stored.isValid())
            m_settings->setString(kMenuBarPosition, stored.toString());
        QCOMPARE(MenuBarPositionStore::preferredScore(*m_settings), score);
        // QCOMPARE on doubles allows a small difference, so the text is what pins down the exact
        // digits.
        QCOMPARE(MenuBarPositionStore::scoreText(MenuBarPositionStore::preferredScore(*m_settings)), text);
    }

    // The text has the fewest digits that still read back as the same double, so 0.1 + 0.2 needs
    // 17 of them. Whole numbers get ".0" appended, except in exponent form, where "1e+21" stays as
    // it is.
    void scoreTextIsShortestRoundTrip_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 143.0 << "143.0";
        QTest::newRow("one decimal") << 80.5 << "80.5";
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("a third") << 1.0 / 3.0 << "0.3333333333333333";
        QTest::newRow("negative whole") << -2.0 << "-2.0";
        QTest::newRow("exponent form keeps no .0") << 1e21 << "1e+21";
    }

    void scoreTextIsShortestRoundTrip() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(MenuBarPositionStore::scoreText(value), text);
        QCOMPARE(text.toDouble(), value);
    }

    // The fraction 0.5 gives 80 + 210 = 290. The score goes out as commands under four names and
    // is also stored in the application's own settings under two keys, one without a name at the
    // end.
    void applyPreferredPositionWritesFourKeysAndTwoDoubles() {
        m_settings->setDouble(kMenuBarPosition, 0.5);
        MenuBarPositionStore::applyPreferredPosition(*m_item, *m_settings);
        const QString w = QStringLiteral("defaults -currentHost write com.apple.controlcenter ");
        QCOMPARE(m_item->calls(),
                 (QStringList{
                     w + QStringLiteral("\"NSStatusItem Preferred Position TessalVornBattery\" -float 290.0"),
                     w + QStringLiteral("\"NSStatusItem Preferred Position Tessal\" -float 290.0"),
                     w + QStringLiteral("\"NSStatusItem Preferred Position ") + kBundleIdentifier +
                         QStringLiteral("\" -float 290.0"),
                     w + QStringLiteral("\"NSStatusItem Preferred Position Item-Tessal\" -float 290.0")}));
        for (const QString& key : {QStringLiteral("NSStatusItem Preferred Position"),
                                   QStringLiteral("NSStatusItem Preferred Position TessalVornBattery")}) {
            // The type is checked as well, so a score stored as text such as "290.0" would fail
            // here.
            QCOMPARE(m_settings->type(key), Settings::Type::Double);
            QCOMPARE(m_settings->doubleValue(key), 290.0);
        }
    }

    // The commands depend on a supported desktop, the two settings keys don't. Nothing is stored
    // beforehand, so both get the default score of 143.
    void applyPreferredPositionOnAnUnsupportedDesktopOnlyStoresOurs() {
        m_item->setSupported(false);
        MenuBarPositionStore::applyPreferredPosition(*m_item, *m_settings);
        QVERIFY(m_item->calls().isEmpty());
        QCOMPARE(m_settings->doubleValue(QStringLiteral("NSStatusItem Preferred Position")), 143.0);
        QCOMPARE(m_settings->doubleValue(QStringLiteral("NSStatusItem Preferred Position TessalVornBattery")),
                 143.0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSystemBattery)
#include "tst_systembattery.moc"
