/*
 * Checks the Linux desktop side of the program: which settings tools go with a desktop name, how
 * an autostart entry is written, read back and removed, and how the light or dark preference
 * arrives over D-Bus. Qt Test runs the private slots in order, and a slot ending in _data fills
 * the rows of its namesake. The login item tests use real files in a temporary folder, so the
 * entry on disk is the state that registering, unregistering and status share. The colour scheme
 * tests put a fake portal on a private bus, fully registered before the client starts asking.
 */
#include "platform/linux/LinuxDesktopIntegration.h"

#include "PrivateDBus.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tessal::platform;

// The status is used as a test data column, and addColumn and QFETCH find a column's type through
// its metatype. The macro has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(tessal::platform::LoginItemStatus)

namespace {

// Turns commands into plain text so that QCOMPARE can name the first differing element. Order and
// repeats are kept, so comparing two such lists also checks the order of preference and the
// absence of duplicates.
QStringList texts(const QList<LaunchCommand>& commands) {
    QStringList out;
    for (const LaunchCommand& c : commands)
        out << c.toString();
    return out;
}

// The expected texts are a full program path, then a blank and the argument. They must match
// LaunchCommand::toString() to the letter.
const QString kGnomePower = QStringLiteral("/usr/bin/gnome-control-center power");
// The order is part of the expectation: systemsettings is tried before the two kcmshell versions,
// and the newer kcmshell before the older.
const QStringList kKdePower{QStringLiteral("/usr/bin/systemsettings kcm_powerdevilprofilesconfig"),
                            QStringLiteral("/usr/bin/kcmshell6 kcm_powerdevilprofilesconfig"),
                            QStringLiteral("/usr/bin/kcmshell5 kcm_powerdevilprofilesconfig")};
// Budgie's own tool comes first and GNOME's follows. For "Budgie:GNOME" the GNOME command must
// still appear just once.
const QStringList kBudgiePower{QStringLiteral("/usr/bin/budgie-control-center power"), kGnomePower};
const QString kXfcePower = QStringLiteral("/usr/bin/xfce4-power-manager-settings");
const QString kMatePower = QStringLiteral("/usr/bin/mate-power-preferences");
const QString kCinnamonPower = QStringLiteral("/usr/bin/cinnamon-settings power");
const QString kLxqtPower = QStringLiteral("/usr/bin/lxqt-config-powermanagement");

// How a desktop reads an Exec value: the string escapes are undone first, then the command line is
// split, with backslash escapes inside double quotes, and "%%" read as "%".
QStringList readExec(const QString& value) {
    // First pass: undo the string escapes. The file text \\$ becomes \$ here, and the second pass
    // then reads \$ inside quotes as a plain $. Doing both in one pass would give a different
    // result for doubled backslashes.
    QString line;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has no partner, so it fails this test and is kept as an
        // ordinary character. An unknown pair such as \q is kept whole.
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            if (n == u's')
                line += u' ';
            else if (n == u'n')
                line += u'\n';
            else if (n == u't')
                line += u'\t';
            else if (n == u'r')
                line += u'\r';
            else if (n == u'\\')
                line += u'\\';
            else
                line += QString(c) + n;
            continue;
        }
        line += c;
    }
    QStringList args;
    QString arg;
    // Tells an empty argument from no argument: "" in the line yields one empty string, while two
    // blanks in a row yield nothing between them.
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a backslash escapes just the four characters listed. Before anything
            // else it stands for itself, so "a\b" keeps its backslash.
            if (c == u'\\' && i + 1 < line.size() && QStringLiteral("\"`$\\").contains(line[i + 1]))
                arg += line[++i];
            else if (c == u'"')
                quoted = false;
            else if (c == u'%' && i + 1 < line.size() && line[i + 1] == u'%')
                arg += line[++i];
            else
                arg += c;
        } else if (c == u' ') {
            // A blank ends an argument if one was begun; leading and repeated blanks add nothing.
            if (inArg) args << arg;
            arg.clear();
            inArg = false;
        } else if (c == u'"') {
            // The text gathered so far is kept, so a quote may open in the middle of a word: a"b
            // c"d is read as the single argument ab cd.
            quoted = inArg = true;
        } else if (c == u'%' && i + 1 < line.size() && line[i + 1] == u'%') {
            // A single % does not match here and falls through as an ordinary character, so field
            // codes such as %f would stay in the text and make a round-trip comparison fail.
            arg += u'%';
            ++i;
            inArg = true;
        } else {
            arg += c;
            inArg = true;
        }
    }
    // The last argument has no blank after it to push it out. An unclosed quote is not rejected by
    // this reader; its text is returned as an argument.
    if (inArg) args << arg;
    return args;
}

// Creates the parent folders first, so a test can write an autostart entry before anything has
// registered one. Truncating lets a second call replace the content.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QVERIFY in a helper records the failure but returns from the helper alone; the calling test
    // goes on with its next line. The bytes reach the disk when the local file object closes on
    // return.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file the user may run, standing in for the installed application.
QString makeProgram(const QString& path) {
    // The content is a bare script header: the tests look at whether the file can be run and do
    // not start it.
    writeFile(path, "#!/bin/sh\n");
    // A newly written file is not executable, and the status tests expect an entry whose program
    // cannot be run to count as not registered.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The settings portal as a desktop runs it, reduced to the appearance key.
class FakeSettingsPortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // An unsigned integer, D-Bus type u, as the client expects: colorSchemeValues shows that a
    // text "1" is not taken for a number. The start value 2 means light.
    QVariant value = QVariant::fromValue(2u);
    // Set to false, the object acts as an older portal: ReadOne fails with UnknownMethod and Read
    // is the one call that gives the value.
    bool knowsReadOne = true;
    // Counts calls of both methods, failed ones included, so a test can tell a direct answer from
    // one that needed the fallback.
    int reads = 0;

    // Changes the stored value and then broadcasts it, so a later read and the signal agree.
    // setConnection() must have been called first, because the signal goes out through m_bus.
    void announce(uint scheme) {
        value = QVariant::fromValue(scheme);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // The third argument is wrapped in a QDBusVariant to give the signature ssv. A bare
        // unsigned integer would be sent as ssu, a different signal to the receiver.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        connection().send(signal);
    }
    // Hides QDBusContext::connection(), which is meaningful just while a D-Bus call is being
    // handled. announce() is called straight from the test, so it needs a connection of its own.
    QDBusConnection connection() const { return *m_bus; }
    // Keeps a pointer without owning it; the connection must outlive this object's use of it. The
    // test declares the connection before the portal, so it is destroyed after it.
    void setConnection(QDBusConnection* bus) { m_bus = bus; }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
        ++reads;
        if (!knowsReadOne) {
            // Once an error reply is sent, Qt D-Bus ignores what the slot returns, so the empty
            // variant below does not reach the caller.
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            return {};
        }
        return answer(nameSpace, key);
    }
    // The older call wraps the value in one more variant.
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        ++reads;
        // The caller gets a variant holding a variant holding the number, and has to unwrap twice.
        return QDBusVariant(QVariant::fromValue(answer(nameSpace, key)));
    }

private:
    QDBusVariant answer(const QString& nameSpace, const QString& key) {
        // One key is known. For another one the error goes out, and the value returned after it is
        // ignored by Qt D-Bus.
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Not found"));
        return QDBusVariant(value);
    }

    QDBusConnection* m_bus = nullptr;
};

} // namespace

class TestLinuxDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The input is a colon-separated list of desktop names. The rows cover order, letter case,
    // blanks, empty parts and unknown names as well as the plain names.
    void powerSettingsCandidates_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("GNOME") << "GNOME" << QStringList{kGnomePower};
        QTest::newRow("ubuntu:GNOME, no duplicate") << "ubuntu:GNOME" << QStringList{kGnomePower};
        QTest::newRow("Unity") << "Unity" << QStringList{kGnomePower};
        QTest::newRow("Budgie:GNOME") << "Budgie:GNOME" << kBudgiePower;
        QTest::newRow("KDE") << "KDE" << kKdePower;
        QTest::newRow("lower case kde") << "kde" << kKdePower;
        QTest::newRow("XFCE") << "XFCE" << QStringList{kXfcePower};
        QTest::newRow("MATE") << "MATE" << QStringList{kMatePower};
        QTest::newRow("X-Cinnamon") << "X-Cinnamon" << QStringList{kCinnamonPower};
        QTest::newRow("LXQt") << "LXQt" << QStringList{kLxqtPower};
        // Commands of the first name come first, so the desktop listed earlier has priority over
        // the one after it.
        QTest::newRow("list order kept") << "XFCE:KDE" << QStringList{kXfcePower} + kKdePower;
        // The list splits into " ", "xfce" and " ". The two blank parts are skipped and the middle
        // one matches whatever its case.
        QTest::newRow("blanks and empty parts") << " :xfce: " << QStringList{kXfcePower};
        QTest::newRow("unknown name skipped") << "Hyprland:MATE" << QStringList{kMatePower};
        QTest::newRow("unset: none") << "" << QStringList{};
        QTest::newRow("unknown: none") << "Hyprland" << QStringList{};
        QTest::newRow("openbox: none") << "openbox" << QStringList{};
    }

    // Compares the full candidate list, without asking whether the programs are installed; that
    // filter is tested further down.
    void powerSettingsCandidates() {
        QFETCH(QString, desktop);
        QFETCH(QStringList, commands);
        QCOMPARE(texts(LinuxSettingsLauncher::powerSettingsCandidates(desktop)), commands);
    }

    void settingsAppCandidates_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("GNOME") << "ubuntu:GNOME" << QStringList{"/usr/bin/gnome-control-center"};
        // KDE has two names for the same role, tried in this order.
        QTest::newRow("KDE") << "KDE" << QStringList{"/usr/bin/systemsettings", "/usr/bin/systemsettings5"};
        QTest::newRow("XFCE") << "XFCE" << QStringList{"/usr/bin/xfce4-settings-manager"};
        QTest::newRow("MATE") << "MATE" << QStringList{"/usr/bin/mate-control-center"};
        QTest::newRow("Cinnamon") << "X-Cinnamon" << QStringList{"/usr/bin/cinnamon-settings"};
        QTest::newRow("LXQt") << "LXQt" << QStringList{"/usr/bin/lxqt-config"};
    }

    void settingsAppCandidates() {
        QFETCH(QString, desktop);
        QFETCH(QStringList, commands);
        // The settings application is meant to open at its start page, so a candidate must carry
        // no argument, which the text comparison alone would not state separately.
        const QList<LaunchCommand> got = LinuxSettingsLauncher::settingsAppCandidates(desktop);
        QCOMPARE(texts(got), commands);
        for (const LaunchCommand& c : got)
            QVERIFY(c.arguments.isEmpty());
    }

    // The "existing" column plays the file system: a path counts as installed if it is listed
    // there. "pages" are the battery commands left after that filter, "apps" the general settings
    // programs.
    void onlyExistingProgramsAreOffered_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QStringList>("apps");
        // The first two candidates are missing, so the third is what remains. No KDE settings
        // application is there, so that list is empty.
        QTest::newRow("KDE with kcmshell5 only")
            << "KDE" << QStringList{"/usr/bin/kcmshell5"}
            << QStringList{"/usr/bin/kcmshell5 kcm_powerdevilprofilesconfig"} << QStringList{};
        QTest::newRow("KDE, all there")
            << "KDE" << QStringList{"/usr/bin/systemsettings", "/usr/bin/kcmshell6", "/usr/bin/kcmshell5"}
            << kKdePower << QStringList{"/usr/bin/systemsettings"};
        // The battery list is empty while the application list is not, which lets a caller fall
        // back from the page to the general settings.
        QTest::newRow("XFCE without its power manager: the settings manager")
            << "XFCE" << QStringList{"/usr/bin/xfce4-settings-manager"} << QStringList{}
            << QStringList{"/usr/bin/xfce4-settings-manager"};
        QTest::newRow("GNOME on a machine with nothing")
            << "GNOME" << QStringList{} << QStringList{} << QStringList{};
        // The MATE tools exist here but the desktop is not named, and what is installed must not
        // be used to guess it.
        QTest::newRow("unknown desktop starts no other desktop's tool")
            << "" << QStringList{"/usr/bin/mate-power-preferences", "/usr/bin/mate-control-center"}
            << QStringList{} << QStringList{};
    }

    void onlyExistingProgramsAreOffered() {
        QFETCH(QString, desktop);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, pages);
        QFETCH(QStringList, apps);
        const QSet<QString> there(existing.cbegin(), existing.cend());
        QStringList asked;
        // The lambda holds references to both containers, so they are declared before the launcher
        // and outlive it. It also notes each path asked about, for the check at the end.
        const LinuxSettingsLauncher launcher(desktop, [&there, &asked](const QString& path) {
            asked << path;
            return there.contains(path);
        });
        QCOMPARE(texts(launcher.batterySettingsCommands()), pages);
        QCOMPARE(texts(launcher.settingsAppCommands()), apps);
        // A relative path here would make the answer depend on the working directory.
        for (const QString& path : std::as_const(asked))
            QVERIFY2(QDir::isAbsolutePath(path), qPrintable(path));
    }

    void openStartsOnlyAbsolutePrograms() {
        // No lookup function is passed this time, and open() is handed its program directly, so
        // the desktop name plays no part in these checks.
        LinuxSettingsLauncher launcher(QStringLiteral("GNOME"));
        QVERIFY(!launcher.open(QStringLiteral("true"), {})); // never searched on PATH
        QVERIFY(!launcher.open(QStringLiteral("./true"), {}));
        QTemporaryDir dir;
        // The path is absolute but nothing is there: open() has to report the failed start, not
        // just refuse relative names.
        QVERIFY(!launcher.open(dir.filePath(QStringLiteral("missing-settings")), {}));
        const QString trueTool = QFileInfo::exists(QStringLiteral("/usr/bin/true"))
                                     ? QStringLiteral("/usr/bin/true")
                                     : QStringLiteral("/bin/true");
        if (!QFileInfo(trueTool).isExecutable()) QSKIP("no true tool on this machine");
        // This really starts a process. The tool ignores its argument and ends at once, so nothing
        // is left on screen.
        QVERIFY(launcher.open(trueTool, {QStringLiteral("power")}));
    }

    void systemBatteryItemIsUnsupportedAndInert() {
        // On Linux the item must do nothing: a read yields no value, and the write and reload
        // calls just have to return. The arguments are macOS ones on purpose, to show that they
        // have no effect here.
        LinuxSystemBatteryItem item;
        QVERIFY(!item.isSupported());
        QCOMPARE(item.runDefaults({QStringLiteral("-currentHost"), QStringLiteral("read"),
                                   QStringLiteral("com.apple.controlcenter"), QStringLiteral("Battery")}),
                 std::nullopt);
        item.writeDefaults({QStringLiteral("write"), QStringLiteral("x"), QStringLiteral("y")});
        item.reloadMenuBar();
    }

    void execValueQuoting_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        // As the file holds them: a quoted $ is written \\$, a quoted backslash \\\\, a line break \n.
        QTest::newRow("plain") << "/usr/bin/tessalvorn"
                               << "/usr/bin/tessalvorn";
        QTest::newRow("space") << "/opt/Tessal Vorn/tessalvorn"
                               << "\"/opt/Tessal Vorn/tessalvorn\"";
        QTest::newRow("double quote") << "/opt/a\"b/t"
                                      << "\"/opt/a\\\\\"b/t\"";
        QTest::newRow("dollar") << "/opt/a$HOME/t"
                                << "\"/opt/a\\\\$HOME/t\"";
        // One backslash in the path becomes four in the file: doubled for the quotes, then doubled
        // again for the string layer. Reading halves them twice.
        QTest::newRow("backslash") << "/opt/a\\b/t"
                                   << "\"/opt/a\\\\\\\\b/t\"";
        QTest::newRow("backtick") << "/opt/a`id`/t"
                                  << "\"/opt/a\\\\`id\\\\`/t\"";
        // Doubling the % is independent of quoting: it happens here without quotes and in the next
        // row inside them.
        QTest::newRow("percent alone needs no quotes") << "/opt/100%/t"
                                                       << "/opt/100%%/t";
        QTest::newRow("percent and space") << "/opt/100% sure/t"
                                           << "\"/opt/100%% sure/t\"";
        QTest::newRow("single quote") << "/opt/it's/t"
                                      << "\"/opt/it's/t\"";
        QTest::newRow("parentheses") << "/opt/x (2)/t"
                                     << "\"/opt/x (2)/t\"";
        QTest::newRow("semicolon") << "/opt/a;b/t"
                                   << "\"/opt/a;b/t\"";
        QTest::newRow("tilde") << "/opt/~me/t"
                               << "\"/opt/~me/t\"";
        // Written raw, the break would end the Exec line and leave "Hidden=true/t" as a line of
        // its own in the entry.
        QTest::newRow("line break") << "/opt/a\nHidden=true/t"
                                    << "\"/opt/a\\nHidden=true/t\"";
        QTest::newRow("tab") << "/opt/a\tb/t"
                             << "\"/opt/a\\tb/t\"";
        QTest::newRow("all at once") << "/o p/\"$`\\%/t"
                                     << "\"/o p/\\\\\"\\\\$\\\\`\\\\\\\\%%/t\"";
        QTest::newRow("non-ASCII") << QString::fromUtf8("/opt/T\xc3\xa9ssal/t")
                                   << QString::fromUtf8("/opt/T\xc3\xa9ssal/t");
    }

    void execValueQuoting() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        const QString value = XdgAutostartLoginItem::execValue(path);
        QCOMPARE(value, exec);
        // Holds for all rows, since one value must stay on one line of the entry.
        QVERIFY(!value.contains(u'\n'));
        // The round trip uses the reader above, which does not share code with the writer, so a
        // matching mistake on both sides is less likely to pass.
        QCOMPARE(readExec(value), QStringList{path});
    }

    void entryText() {
        // The text is compared byte for byte. The closing line break matters beyond looks:
        // registerAndUnregister appends a further key straight after it.
        QCOMPARE(XdgAutostartLoginItem::entryText(QStringLiteral("/opt/Tessal Vorn/tessalvorn")),
                 QByteArray("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=TessalVorn\n"
                            "Comment=Battery and energy monitor\n"
                            "Exec=\"/opt/Tessal Vorn/tessalvorn\"\n"
                            "Terminal=false\n"
                            "NoDisplay=false\n"
                            "X-GNOME-Autostart-enabled=true\n"));
    }

    // The added lines follow a valid entry whose program can be run, so the result depends on them
    // alone. Rows that end in "enabled" show which look-alikes must be ignored.
    void statusFromTheEntry_data() {
        QTest::addColumn<QByteArray>("extra"); // lines added to a minimal entry
        QTest::addColumn<LoginItemStatus>("status");
        QTest::newRow("plain entry") << QByteArray() << LoginItemStatus::enabled;
        QTest::newRow("Hidden=true") << QByteArray("Hidden=true\n") << LoginItemStatus::notRegistered;
        QTest::newRow("Hidden = true") << QByteArray("Hidden = true\n") << LoginItemStatus::notRegistered;
        QTest::newRow("Hidden=1") << QByteArray("Hidden=1\n") << LoginItemStatus::notRegistered;
        // The carriage return stays at the end of the value when the text is split at line feeds,
        // and "true" must still be recognised.
        QTest::newRow("Hidden=true, CRLF") << QByteArray("Hidden=true\r\n") << LoginItemStatus::notRegistered;
        QTest::newRow("Hidden=false") << QByteArray("Hidden=false\n") << LoginItemStatus::enabled;
        QTest::newRow("GNOME switch off")
            << QByteArray("X-GNOME-Autostart-enabled=false\n") << LoginItemStatus::notRegistered;
        QTest::newRow("GNOME switch on")
            << QByteArray("X-GNOME-Autostart-enabled=true\n") << LoginItemStatus::enabled;
        QTest::newRow("keys are case-sensitive") << QByteArray("hidden=true\n") << LoginItemStatus::enabled;
        QTest::newRow("comment") << QByteArray("# Hidden=true\n") << LoginItemStatus::enabled;
        QTest::newRow("another group")
            << QByteArray("[Desktop Action quiet]\nHidden=true\n") << LoginItemStatus::enabled;
        // The later false overrides the earlier true, so a reader that stops at the first match
        // would fail here.
        QTest::newRow("repeated key: the last counts")
            << QByteArray("Hidden=true\nHidden=false\n") << LoginItemStatus::enabled;
        QTest::newRow("a second main group counts")
            << QByteArray("[Desktop Action quiet]\nName=Q\n[Desktop Entry]\nHidden=true\n")
            << LoginItemStatus::notRegistered;
        QTest::newRow("localised key") << QByteArray("Hidden[de]=true\n") << LoginItemStatus::enabled;
        // The header lacks its closing bracket, so it does not name the main group, and the key
        // after it must not count there.
        QTest::newRow("after a broken header")
            << QByteArray("[Desktop Entry\nHidden=true\n") << LoginItemStatus::enabled;
        // The bytes ff fe are not valid UTF-8. They must not stop the reader before it reaches the
        // Hidden line.
        QTest::newRow("non-UTF-8 bytes around")
            << QByteArray("Name[xx]=\xff\xfe\nHidden=true\n") << LoginItemStatus::notRegistered;
    }

    void statusFromTheEntry() {
        QFETCH(QByteArray, extra);
        QFETCH(LoginItemStatus, status);
        QTemporaryDir dir;
        const QString exe = makeProgram(dir.filePath(QStringLiteral("tessalvorn")));
        XdgAutostartLoginItem item(dir.path(), exe);
        QCOMPARE(item.entryPath(), dir.filePath(QStringLiteral("autostart/tessalvorn.desktop")));
        // The path is written unquoted, which relies on the temporary folder's path having no
        // blanks. Ending with a line break lets the extra lines start cleanly.
        writeFile(item.entryPath(), "[Desktop Entry]\nType=Application\nExec=" + exe.toUtf8() + "\n" + extra);
        QCOMPARE(item.status(), status);
    }

    void statusFollowsTheProgram_data() {
        QTest::addColumn<QString>("exec"); // %1 is a folder holding "tessal vorn" (runnable) and "data"
        QTest::addColumn<LoginItemStatus>("status");
        QTest::newRow("quoted, with arguments") << "\"%1/tessal vorn\" --quiet" << LoginItemStatus::enabled;
        // The file holds \s, which the string layer turns into a blank inside the quotes, so this
        // names the same program as the row before.
        QTest::newRow("space escaped for the value") << "\"%1/tessal\\svorn\"" << LoginItemStatus::enabled;
        QTest::newRow("program removed") << "%1/gone/tessalvorn" << LoginItemStatus::notRegistered;
        QTest::newRow("not executable") << "%1/data" << LoginItemStatus::notRegistered;
        QTest::newRow("a folder") << "%1" << LoginItemStatus::notRegistered;
        // Without quotes the program is "%1/tessal", which does not exist; "vorn" is just an
        // argument.
        QTest::newRow("unquoted path cut at the blank") << "%1/tessal vorn" << LoginItemStatus::notRegistered;
        QTest::newRow("open quote") << "\"%1/tessal vorn" << LoginItemStatus::notRegistered;
        // A name without a slash is searched on PATH, as a desktop would do it.
        QTest::newRow("bare name on PATH") << "sh -c true" << LoginItemStatus::enabled;
        QTest::newRow("bare name not on PATH") << "tessalvorn-nowhere" << LoginItemStatus::notRegistered;
        QTest::newRow("empty") << "" << LoginItemStatus::notRegistered;
    }

    void statusFollowsTheProgram() {
        QFETCH(QString, exec);
        QFETCH(LoginItemStatus, status);
        QTemporaryDir dir;
        makeProgram(dir.filePath(QStringLiteral("tessal vorn")));
        writeFile(dir.filePath(QStringLiteral("data")), "data");
        // The item's own program can be run in all rows, so a "not registered" result must come
        // from the Exec line in the file.
        XdgAutostartLoginItem item(dir.path(), dir.filePath(QStringLiteral("tessal vorn")));
        // arg() is called just when there is a place marker, since Qt prints a warning for a text
        // without one.
        const QString line = exec.contains(QLatin1String("%1")) ? exec.arg(dir.path()) : exec;
        writeFile(item.entryPath(), "[Desktop Entry]\nType=Application\nExec=" + line.toUtf8() + "\n");
        QCOMPARE(item.status(), status);
        // Without an Exec= line nothing can start either.
        writeFile(item.entryPath(), "[Desktop Entry]\nType=Application\n");
        // The same object gives a new answer after the file changed, so the status has to be read
        // from disk on each call.
        QCOMPARE(item.status(), LoginItemStatus::notRegistered);
    }

    void registerAndUnregister() {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("deep/config")); // made on demand
        // The folder name needs both kinds of treatment, %% and quotes, so "enabled" after
        // registering proves that the written entry can also be read back.
        const QString exe = makeProgram(dir.filePath(QStringLiteral("100% Tessal/tessalvorn")));
        XdgAutostartLoginItem item(config, exe);
        QCOMPARE(item.status(), LoginItemStatus::notRegistered);

        // An empty optional means success; a failure carries a text.
        QCOMPARE(item.registerItem(), std::nullopt);
        QCOMPARE(item.status(), LoginItemStatus::enabled);
        QFile file(item.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), XdgAutostartLoginItem::entryText(exe));
        file.close();

        // The user hid it in the session settings; registering again brings it back.
        writeFile(item.entryPath(), XdgAutostartLoginItem::entryText(exe) + "Hidden=true\n");
        // The appended key makes the status drop although the program is still there, so the
        // second registration has something to repair.
        QCOMPARE(item.status(), LoginItemStatus::notRegistered);
        QCOMPARE(item.registerItem(), std::nullopt);
        QCOMPARE(item.status(), LoginItemStatus::enabled);

        QCOMPARE(item.unregisterItem(), std::nullopt);
        QVERIFY(!QFileInfo::exists(item.entryPath()));
        QCOMPARE(item.status(), LoginItemStatus::notRegistered);
        QCOMPARE(item.unregisterItem(), std::nullopt); // nothing there: nothing to do
        // Unregistering removes the entry but leaves the folder, which may hold entries of other
        // programs.
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("deep/config/autostart"))).isDir());
    }

    void registerFailuresAreReported() {
        QTemporaryDir dir;
        // The config folder is a file: the autostart folder cannot be made.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        writeFile(blocked, "not a folder");
        XdgAutostartLoginItem onFile(blocked, QStringLiteral("/usr/bin/tessalvorn"));
        const std::optional<QString> error = onFile.registerItem();
        // Must come before the next line, which dereferences the optional.
        QVERIFY(error.has_value());
        QVERIFY2(error->contains(blocked), qPrintable(*error));
        QCOMPARE(onFile.status(), LoginItemStatus::notRegistered);

        // Without a path to start there is nothing to register.
        XdgAutostartLoginItem noPath(dir.path(), QString());
        // An empty program path has its own status, apart from "not registered", and a failed
        // registration must leave no file behind.
        QCOMPARE(noPath.status(), LoginItemStatus::notFound);
        QVERIFY(noPath.registerItem().has_value());
        QVERIFY(!QFileInfo::exists(noPath.entryPath()));

        // A control character has no escape in a desktop entry.
        XdgAutostartLoginItem control(dir.path(), QStringLiteral("/opt/a\x01"
                                                                 "b/t"));
        // The literal above is split after \x01 because a hex escape takes in all hex digits that
        // follow, and would swallow the b.
        QVERIFY(control.registerItem().has_value());
        QVERIFY(!QFileInfo::exists(control.entryPath()));
    }

    void colorSchemeValues_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("scheme");
        QTest::newRow("no preference") << QVariant::fromValue(0u) << int(ColorScheme::noPreference);
        QTest::newRow("dark") << QVariant::fromValue(1u) << int(ColorScheme::dark);
        QTest::newRow("light") << QVariant::fromValue(2u) << int(ColorScheme::light);
        // A value outside the known range is read as no preference instead of being cast to the
        // enumeration.
        QTest::newRow("unknown number") << QVariant::fromValue(7u) << int(ColorScheme::noPreference);
        // A text is not converted, even though this one would parse as the number for dark.
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << int(ColorScheme::noPreference);
        // Two layers of variants around the 1 are removed, which is one more than ReadOne sends
        // and what a reply to Read can hold.
        QTest::newRow("nested") << QVariant::fromValue(QDBusVariant(
                                       QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))))
                                << int(ColorScheme::dark);
    }

    void colorSchemeValues() {
        QFETCH(QVariant, value);
        QFETCH(int, scheme);
        QCOMPARE(int(PortalColorScheme::fromValue(value)), scheme);
    }

    void colorSchemeFromThePortal_data() {
        QTest::addColumn<bool>("knowsReadOne");
        QTest::newRow("ReadOne") << true;
        QTest::newRow("older portal, Read") << false;
    }

    void colorSchemeFromThePortal() {
        QFETCH(bool, knowsReadOne);
        // Declared first, so the bus is still there when the connections and objects below are
        // destroyed.
        tessal::test::PrivateDBus bus;
        if (!bus.isRunning()) QSKIP(qPrintable(bus.errorString()));
        // Connection names live as long as the process: each row takes its own.
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        QDBusConnection portalBus = bus.newConnection(QStringLiteral("portal ") + row);
        FakeSettingsPortal portal;
        portal.setConnection(&portalBus);
        portal.knowsReadOne = knowsReadOne;
        QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots));
        // The name is claimed after the object is registered, so a caller that finds the service
        // also finds the object behind it.
        QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        PortalColorScheme scheme(bus.newConnection(QStringLiteral("app ") + row));
        QSignalSpy changes(&scheme, &PortalColorScheme::changed);
        scheme.start();
        // Asynchronous: nothing is known before the answer comes.
        QCOMPARE(scheme.scheme(), ColorScheme::noPreference);
        // The waiting macro runs the event loop. Both ends live in this thread, so without it the
        // portal could not answer nor the client receive.
        QTRY_COMPARE(scheme.scheme(), ColorScheme::light);
        QCOMPARE(changes.count(), 1);
        // An older portal costs two calls: ReadOne fails, then Read gives the value.
        QCOMPARE(portal.reads, knowsReadOne ? 1 : 2);

        portal.announce(1);
        QTRY_COMPARE(scheme.scheme(), ColorScheme::dark);
        portal.announce(0);
        QTRY_COMPARE(scheme.scheme(), ColorScheme::noPreference);
        // The changes are light from the first read, then dark and no preference from the two
        // signals.
        QCOMPARE(changes.count(), 3);
    }

    void colorSchemeWithoutAPortal() {
        tessal::test::PrivateDBus bus;
        if (!bus.isRunning()) QSKIP(qPrintable(bus.errorString()));
        PortalColorScheme scheme(bus.newConnection(QStringLiteral("lonely app")));
        QSignalSpy changes(&scheme, &PortalColorScheme::changed);
        scheme.start();
        // Nothing is expected to happen, so there is no condition to wait for. The fixed pause
        // gives an error reply the time to arrive and do harm if it is mishandled.
        QTest::qWait(100);
        QCOMPARE(scheme.scheme(), ColorScheme::noPreference);
        QCOMPARE(changes.count(), 0);
        // Nor without a bus.
        PortalColorScheme none(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("none")));
        none.start();
        QCOMPARE(none.scheme(), ColorScheme::noPreference);
    }

    void defaultConfigFolder_data() {
        QTest::addColumn<QString>("xdgConfigHome"); // empty: unset
        QTest::addColumn<QString>("folder");
        QTest::newRow("set") << "/srv/cfg"
                             << "/srv/cfg";
        // A relative value is treated as if unset, so the result does not depend on the working
        // directory.
        QTest::newRow("relative is ignored") << "cfg" << QDir::homePath() + "/.config";
        QTest::newRow("unset") << QString() << QDir::homePath() + "/.config";
    }

    void defaultConfigFolder() {
        QFETCH(QString, xdgConfigHome);
        QFETCH(QString, folder);
        // The variable's value is passed in as an argument, so the test need not change the
        // environment of its own process.
        QCOMPARE(XdgAutostartLoginItem::defaultConfigFolder(xdgConfigHome), folder);
    }
};

// Uses a core application, so no display is needed, yet there is an event loop for D-Bus. The moc
// output is included below because the Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TestLinuxDesktop)
#include "tst_linuxdesktop.moc"
