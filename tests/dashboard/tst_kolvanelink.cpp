/*
 * Checks where KolvaneLink looks for the Kolvane program and what it starts as a result. The
 * expected order is a usable desktop entry, the user's copy, the system copy, the web page, then
 * nothing. Each search() row describes a small file tree, which is built in a temporary folder;
 * KolvanePlaces and RecordingStarter point into that folder, so the result does not depend on what
 * the machine has installed and no program is run. The test first reads target(), then calls
 * openOrInstall() and compares the recorded command. Two further tests cover unusable constructor
 * values and the values set at build time.
 */
#include "dashboard/KolvaneLink.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tessal::dashboard;
using tessal::platform::LaunchCommand;

// Lets Found be used as a test data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(KolvaneLink::Found)

namespace {

const QString kId = QStringLiteral("io.example.Kolvane");

// Finds programs only in its own bin folder and records what it is asked to start.
class RecordingStarter final : public ProgramStarter {
public:
    explicit RecordingStarter(QString bin) : m_bin(std::move(bin)) {}
    // The commands as text, in the order they were asked for.
    QStringList started;

    QString findExecutable(const QString& name) const override {
        // Giving a folder list replaces the search through PATH, so a gio installed on the machine
        // is not found. A file without the execute permission does not count, and a miss gives an
        // empty string.
        return QStandardPaths::findExecutable(name, {m_bin});
    }
    bool start(const LaunchCommand& command) override {
        started << command.toString();
        // Reports success each time, so these tests do not cover a launch that fails.
        return true;
    }

private:
    QString m_bin;
};

// Creates missing parent folders and replaces an existing file. A failed check returns only from
// this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& text, bool executable) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) perms |= QFileDevice::ExeOwner;
    // Sets the permissions outright instead of adding to them, so the umask has no say in whether
    // the file is executable.
    QVERIFY(f.setPermissions(perms));
}

// The extra text goes after the Exec line, in the same group, and must bring its own newline, as
// in "Hidden=true\n". The default Exec names a bare program, so the entry is usable only in a tree
// with "bin:kolvane".
QByteArray entry(const QByteArray& extra, const QByteArray& exec = "kolvane %U") {
    return "[Desktop Entry]\nType=Application\nName=Kolvane\nExec=" + exec + "\n" + extra;
}

} // namespace

class TestKolvaneLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void search_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<KolvaneLink::Found>("found");
        QTest::addColumn<QString>("started"); // $R stands for the tree's root
        using F = KolvaneLink::Found;
        // Tree items: "user:<entry>", "system:<entry>" (desktop entries), "userCopy", "systemCopy",
        // "plainUserCopy" (not executable), "bin:<program>".
        QTest::newRow("user entry through gio")
            << QStringList{QStringLiteral("user:ok"), QStringLiteral("userCopy"), QStringLiteral("bin:gio"),
                           QStringLiteral("bin:gtk-launch"), QStringLiteral("bin:kolvane")}
            << F::desktopEntry << QStringLiteral("$R/bin/gio launch $R/user/io.example.Kolvane.desktop");
        // gtk-launch is given the entry's file name, while gio and kioclient5 are given its full
        // path.
        QTest::newRow("system entry through gtk-launch")
            << QStringList{QStringLiteral("system:ok"), QStringLiteral("bin:gtk-launch"),
                           QStringLiteral("bin:kolvane")}
            << F::desktopEntry << QStringLiteral("$R/bin/gtk-launch io.example.Kolvane.desktop");
        QTest::newRow("entry through kioclient5")
            << QStringList{QStringLiteral("system:ok"), QStringLiteral("bin:kioclient5"),
                           QStringLiteral("bin:kolvane")}
            << F::desktopEntry
            << QStringLiteral("$R/bin/kioclient5 exec $R/system/io.example.Kolvane.desktop");
        // The entry and its program are both fine, but with no tool to launch it the entry is
        // passed over, and the copy is started directly.
        QTest::newRow("entry without a launcher tool falls to the copy")
            << QStringList{QStringLiteral("user:ok"), QStringLiteral("userCopy"),
                           QStringLiteral("bin:kolvane")}
            << F::userCopy << QStringLiteral("$R/home/Applications/Kolvane.AppImage");
        // The program and gio are present, so only the hidden user entry can rule out the system
        // one. Hiding ends the search for entries but not the search for copies.
        QTest::newRow("hidden user entry masks the system one")
            << QStringList{QStringLiteral("user:hidden"), QStringLiteral("system:ok"),
                           QStringLiteral("bin:gio"), QStringLiteral("bin:kolvane"),
                           QStringLiteral("systemCopy")}
            << F::systemCopy << QStringLiteral("$R/opt/Kolvane/Kolvane.AppImage");
        // Without "bin:kolvane" the Exec line leads nowhere, so having gio does not help.
        QTest::newRow("entry whose program is gone")
            << QStringList{QStringLiteral("user:ok"), QStringLiteral("bin:gio"),
                           QStringLiteral("bin:xdg-open")}
            << F::webPage << QStringLiteral("$R/bin/xdg-open https://example.org/kolvane/");
        // Here kolvane does exist, so the missing TryExec program alone disqualifies the entry.
        QTest::newRow("entry whose TryExec is gone")
            << QStringList{QStringLiteral("user:tryexec"), QStringLiteral("bin:gio"),
                           QStringLiteral("bin:kolvane"), QStringLiteral("bin:xdg-open")}
            << F::webPage << QStringLiteral("$R/bin/xdg-open https://example.org/kolvane/");
        QTest::newRow("link entry is no application")
            << QStringList{QStringLiteral("user:link"), QStringLiteral("bin:gio"),
                           QStringLiteral("bin:kolvane"), QStringLiteral("userCopy")}
            << F::userCopy << QStringLiteral("$R/home/Applications/Kolvane.AppImage");
        // There is no "bin:kolvane"; Exec holds the full path of the tree's gio, which serves as
        // both the entry's program and the launcher.
        QTest::newRow("entry with an absolute program")
            << QStringList{QStringLiteral("user:absolute"), QStringLiteral("bin:gio")} << F::desktopEntry
            << QStringLiteral("$R/bin/gio launch $R/user/io.example.Kolvane.desktop");
        QTest::newRow("only the user's copy")
            << QStringList{QStringLiteral("userCopy"), QStringLiteral("systemCopy"),
                           QStringLiteral("bin:xdg-open")}
            << F::userCopy << QStringLiteral("$R/home/Applications/Kolvane.AppImage");
        // Both copies exist, and the user's would win if it had the execute permission.
        QTest::newRow("a copy that cannot run does not count")
            << QStringList{QStringLiteral("plainUserCopy"), QStringLiteral("systemCopy")} << F::systemCopy
            << QStringLiteral("$R/opt/Kolvane/Kolvane.AppImage");
        QTest::newRow("nothing: the web page")
            << QStringList{QStringLiteral("bin:xdg-open")} << F::webPage
            << QStringLiteral("$R/bin/xdg-open https://example.org/kolvane/");
        QTest::newRow("nothing and no xdg-open") << QStringList{} << F::nothing << QString();
    }
    void search() {
        QFETCH(QStringList, tree);
        QFETCH(KolvaneLink::Found, found);
        QFETCH(QString, started);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        for (const QString& item : tree) {
            // "user:hidden" splits into "user" and "hidden". An item without a colon, such as
            // "userCopy", is all kind and leaves the second part empty.
            const QString kind = item.section(u':', 0, 0);
            const QString what = item.section(u':', 1);
            if (kind == QLatin1String("user") || kind == QLatin1String("system")) {
                // "ok" matches none of the cases below and keeps this plain entry.
                QByteArray text = entry({});
                if (what == QLatin1String("hidden")) text = entry("Hidden=true\n");
                if (what == QLatin1String("tryexec")) text = entry("TryExec=kolvane-missing\n");
                if (what == QLatin1String("link"))
                    text = "[Desktop Entry]\nType=Link\nName=Kolvane\nURL=https://x/\n";
                // Built here because the temporary folder's path is not known when the rows are
                // written.
                if (what == QLatin1String("absolute"))
                    text = entry({}, (root + QStringLiteral("/bin/gio")).toUtf8());
                // Desktop entries are written without the execute permission, so the rows that
                // expect desktopEntry also show that it is not required.
                writeFile(root + u'/' + kind + u'/' + kId + QStringLiteral(".desktop"), text, false);
            } else if (kind == QLatin1String("bin")) {
                writeFile(root + QStringLiteral("/bin/") + what, "#!/bin/sh\n", true);
            } else if (kind == QLatin1String("userCopy") || kind == QLatin1String("plainUserCopy")) {
                // Both kinds write the same path and differ only in the execute permission.
                writeFile(root + QStringLiteral("/home/Applications/Kolvane.AppImage"), "ELF",
                          kind == QLatin1String("userCopy"));
            } else if (kind == QLatin1String("systemCopy")) {
                writeFile(root + QStringLiteral("/opt/Kolvane/Kolvane.AppImage"), "ELF", true);
            }
        }
        KolvanePlaces places;
        // The order matters: the user folder comes first, which lets its hidden entry mask the
        // system one of the same name.
        places.applicationFolders = {root + QStringLiteral("/user"), root + QStringLiteral("/system")};
        places.userCopy = root + QStringLiteral("/home/Applications/Kolvane.AppImage");
        places.systemCopy = root + QStringLiteral("/opt/Kolvane/Kolvane.AppImage");
        RecordingStarter starter(root + QStringLiteral("/bin"));
        KolvaneLink link(kId, QUrl(QStringLiteral("https://example.org/kolvane/")), places, starter);

        QCOMPARE(link.target().found, found);
        const bool installed = found == KolvaneLink::Found::desktopEntry ||
                               found == KolvaneLink::Found::userCopy ||
                               found == KolvaneLink::Found::systemCopy;
        // The web page is a target that can be opened, yet it does not count as installed.
        QCOMPARE(link.isInstalled(), installed);
        // Asking for the target or the installed state must not start anything; only
        // openOrInstall() may.
        QVERIFY(starter.started.isEmpty());
        link.openOrInstall();
        QStringList expected;
        // An empty text means that no start is expected, not a start with an empty command.
        // replace() edits in place, so it works on a copy of the fetched value.
        if (!started.isEmpty()) expected << QString(started).replace(QStringLiteral("$R"), root);
        QCOMPARE(starter.started, expected);
    }

    void unusableBuildValuesAreNotUsed() {
        QTemporaryDir dir;
        // Both tools are present, so "nothing" below cannot be put down to a missing launcher: in
        // search(), xdg-open alone is enough to reach the web page.
        writeFile(dir.filePath(QStringLiteral("bin/xdg-open")), "#!/bin/sh\n", true);
        writeFile(dir.filePath(QStringLiteral("bin/gio")), "#!/bin/sh\n", true);
        writeFile(dir.filePath(QStringLiteral("apps/..desktop")), entry({}, "/bin/sh"), false);
        KolvanePlaces places;
        places.applicationFolders = {dir.filePath(QStringLiteral("apps"))};
        RecordingStarter starter(dir.filePath(QStringLiteral("bin")));
        // An id that would leave the folder, and a page that is not https.
        KolvaneLink link(QStringLiteral("../x"), QUrl(QStringLiteral("file:///etc/passwd")), places, starter);
        // The result is nothing rather than webPage, so the file: address is turned down as a
        // target and not merely left unopened.
        QCOMPARE(link.target().found, KolvaneLink::Found::nothing);
        link.openOrInstall();
        QVERIFY(starter.started.isEmpty());
    }

    // Checks the form of the values, not their exact text: any host will do, but the scheme, the
    // path with its closing slash and the ending of the id are fixed.
    void buildValues() {
        const QUrl page = KolvaneLink::buildSitePage();
        QVERIFY(page.isValid());
        QCOMPARE(page.scheme(), QStringLiteral("https"));
        QVERIFY(!page.host().isEmpty());
        QCOMPARE(page.path(), QStringLiteral("/kolvane/"));
        QVERIFY(KolvaneLink::buildBundleId().endsWith(QStringLiteral(".Kolvane")));
    }
};

// Nothing here draws, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestKolvaneLink)
#include "tst_kolvanelink.moc"
