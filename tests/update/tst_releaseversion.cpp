// The release script releases the built program only under the version it reports, so an update
// never offers itself again once installed.

#include "BundleTestTools.h"
#include "base/Constants.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessal;

// Runs the release script against the built program and checks that a release goes through only
// under the version the program prints. initTestCase finds minisign and the program and makes one
// key pair; the other tests share these and the temporary directory, and each release writes to
// its own folder there. If a tool is missing, QSKIP in initTestCase skips the whole class.
class TestReleaseVersion : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    bundletest::KeyPair m_key;
    QString m_program;

    // Hands the exit code and error output back unjudged, so the refusals and the successful
    // release go through the same call.
    bundletest::ToolRun release(const QString& version, const QString& out) const {
        return bundletest::runTool(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral(TESSAL_SOURCE_DIR "/scripts/make-release"),
                                    QStringLiteral("--secret-key"), m_key.secretKeyPath,
                                    QStringLiteral("--out"), out, QStringLiteral("--minisign"),
                                    bundletest::minisignProgram(), QStringLiteral("--binary"), m_program,
                                    QStringLiteral("--version"), version});
    }

private Q_SLOTS:
    void initTestCase() {
        if (bundletest::minisignProgram().isEmpty()) QSKIP("minisign is not installed");
        m_program = QCoreApplication::applicationDirPath() + QStringLiteral("/tessalvorn");
        if (!QFileInfo(m_program).isExecutable()) QSKIP("the application is not built");
        QVERIFY(m_dir.isValid());
        m_key = bundletest::makeKeyPair(m_dir.path(), QStringLiteral("release"));
        QVERIFY(!m_key.publicKey.isEmpty());
    }

    // Without a display or a session bus, as a packaging script runs it.
    void theProgramReportsTheBuildsVersion() {
        QProcess program;
        QProcessEnvironment env;
        // The environment starts empty, so the child sees PATH and inherits nothing else, neither
        // DISPLAY nor DBUS_SESSION_BUS_ADDRESS.
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        program.setProcessEnvironment(env);
        program.start(m_program, {QStringLiteral("--version")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        // Compares the whole output, so one extra line on standard output fails the test.
        QCOMPARE(program.readAllStandardOutput(), QByteArray("tessalvorn ") + TESSAL_VERSION.data() + '\n');
    }

    void anotherVersionIsRefusedNamingBoth_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("newer") << "v0.2.0";
        QTest::newRow("the project version without its suffix") << QString(kProjectVersion);
        // Needs "Beta" in TESSAL_VERSION; without it the replacement changes nothing and the row
        // would ask for the right version.
        QTest::newRow("another suffix")
            << QString(TESSAL_VERSION).replace(QStringLiteral("Beta"), QStringLiteral("Final"));
    }
    void anotherVersionIsRefusedNamingBoth() {
        QFETCH(QString, version);
        const QString out = m_dir.filePath(QTest::currentDataTag());
        const auto run = release(version, out);
        QCOMPARE(run.exitCode, 1);
        const QString message = QString::fromUtf8(run.errorOutput);
        // The trailing space ends the version, so a shorter one does not match as the start of a
        // longer one.
        QVERIFY2(message.contains(QStringLiteral("--version ") + version + QLatin1Char(' ')),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral(", ") + TESSAL_VERSION), qPrintable(message));
        // Holds both for a folder that was never created and for one left empty; hidden and system
        // entries count as content.
        QVERIFY(QDir(out).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }

    void theReportedVersionIsReleased() {
        const QString out = m_dir.filePath(QStringLiteral("same"));
        const auto run = release(TESSAL_VERSION, out);
        QVERIFY2(run.exitCode == 0, run.errorOutput.constData());
        QFile version(out + QStringLiteral("/Tessal.app/VERSION"));
        QVERIFY(version.open(QIODevice::ReadOnly));
        QCOMPARE(version.readAll(), QByteArray(TESSAL_VERSION.data()) + '\n');
    }
};

QTEST_GUILESS_MAIN(TestReleaseVersion)
#include "tst_releaseversion.moc"
