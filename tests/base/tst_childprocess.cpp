#include "base/ChildProcess.h"

#include <QDir>
#include <QTest>

#include <csignal>
#include <thread>
#include <vector>

#include <cerrno>
#include <sys/wait.h>

using namespace tessal;

namespace {

const QString kSh = QStringLiteral("/bin/sh");

ChildResult sh(const QString& script, int timeoutMs = 20'000, qsizetype maxBytes = 4 * 1024 * 1024) {
    return runChild(kSh, {QStringLiteral("-c"), script}, timeoutMs, maxBytes);
}

// True when this process has no child left, running or unreaped.
bool noChildrenLeft() {
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

} // namespace

class TestChildProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void argumentsReachTheChildVerbatim_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("plain") << QStringList{"hello", "world"} << QByteArray("hello world\n");
        QTest::newRow("no args") << QStringList{} << QByteArray("\n");
        // No shell sees these: they come back as typed.
        QTest::newRow("metacharacters")
            << QStringList{"$HOME;", "`id`", "a|b", "*"} << QByteArray("$HOME; `id` a|b *\n");
        QTest::newRow("spaces and empty") << QStringList{"two words", ""} << QByteArray("two words \n");
        QTest::newRow("utf-8") << QStringList{"Grüße €"}
                               << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                             "e \xe2\x82\xac\n");
    }

    void argumentsReachTheChildVerbatim() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        const ChildResult r = runChild(QStringLiteral("/bin/echo"), args, 20'000);
        QVERIFY(r.started);
        QVERIFY(!r.timedOut);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.termSignal, 0);
        QCOMPARE(r.out, out);
        QVERIFY(!r.outTruncated);
    }

    void exitStatusAndSignal() {
        ChildResult r = sh(QStringLiteral("echo partial; exit 3"));
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, QByteArray("partial\n"));
        r = sh(QStringLiteral("kill -TERM $$"));
        QVERIFY(r.started);
        QVERIFY(!r.timedOut);
        QCOMPARE(r.exitCode, -1);
        QCOMPARE(r.termSignal, SIGTERM);
    }

    void refusedOrMissingPrograms_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("missing") << "/nonexistent/tool" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        // Relative names are never looked up on PATH or in the working folder.
        QTest::newRow("bare name") << "echo" << QStringList{"x"};
        QTest::newRow("relative") << "bin/echo" << QStringList{"x"};
        QTest::newRow("dot relative") << "./bin/echo" << QStringList{"x"};
        QTest::newRow("a folder") << "/bin/" << QStringList{};
        QTest::newRow("not executable") << "/etc/passwd" << QStringList{};
        // An argument with a NUL would be cut short in the child.
        QTest::newRow("nul in argument") << "/bin/echo" << QStringList{QStringLiteral("a") + QChar(0) + "b"};
    }

    void refusedOrMissingPrograms() {
        QFETCH(QString, path);
        QFETCH(QStringList, args);
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(QStringLiteral("/")); // so that "bin/echo" would exist relative to here
        const ChildResult r = runChild(path, args, 20'000);
        QDir::setCurrent(cwd);
        QVERIFY(!r.started);
        QVERIFY(!r.timedOut);
        QVERIFY(r.out.isEmpty());
        QVERIFY(noChildrenLeft());
    }

    void bothPipesAreDrainedWhileTheChildRuns() {
        // 2 MB on stderr and then on stdout: far beyond a pipe's buffer, so a runner that reads one
        // pipe at a time, or only after exit, would hang until the limit.
        const ChildResult r =
            sh(QStringLiteral("yes | head -c 2000000 1>&2; yes x | head -c 2000000; echo done"), 60'000);
        QVERIFY(r.started);
        QVERIFY(!r.timedOut);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.size(), qsizetype(2'000'005));
        QVERIFY(r.out.endsWith("x\ndone\n"));
        QVERIFY(!r.outTruncated);
    }

    void outputBeyondTheLimitIsDropped_data() {
        QTest::addColumn<int>("written");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("under") << 999 << qsizetype(1000) << false;
        QTest::newRow("exactly") << 1000 << qsizetype(1000) << false;
        QTest::newRow("one over") << 1001 << qsizetype(1000) << true;
        QTest::newRow("far over") << 3'000'000 << qsizetype(1000) << true;
        QTest::newRow("zero limit") << 10 << qsizetype(0) << true;
        QTest::newRow("negative limit") << 10 << qsizetype(-5) << true;
    }

    void outputBeyondTheLimitIsDropped() {
        QFETCH(int, written);
        QFETCH(qsizetype, limit);
        QFETCH(bool, truncated);
        const ChildResult r =
            sh(QStringLiteral("yes | head -c %1; echo end 1>&2").arg(written), 60'000, limit);
        QVERIFY(r.started);
        // The child is never left blocked on a full pipe: it runs to its end.
        QVERIFY(!r.timedOut);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.size(), std::min<qsizetype>(written, std::max<qsizetype>(limit, 0)));
        QCOMPARE(r.outTruncated, truncated);
    }

    void stdinIsEmpty() {
        // cat would wait forever on an inherited terminal or pipe.
        const ChildResult r = runChild(QStringLiteral("/bin/cat"), {}, 20'000);
        QVERIFY(r.started);
        QVERIFY(!r.timedOut);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.isEmpty());
    }

    void childPastTheLimitIsKilledAndReaped() {
        const ChildResult r = runChild(QStringLiteral("/bin/sleep"), {QStringLiteral("10")}, 200);
        QVERIFY(r.started);
        QVERIFY(r.timedOut);
        QCOMPARE(r.termSignal, SIGKILL);
        QCOMPARE(r.exitCode, -1);
        QVERIFY(noChildrenLeft());
    }

    void outputBeforeTheLimitIsKept() {
        const ChildResult r = sh(QStringLiteral("echo early; exec /bin/sleep 10"), 200);
        QVERIFY(r.timedOut);
        QCOMPARE(r.out, QByteArray("early\n"));
    }

    void leftoverGrandchildDoesNotHoldTheCallUp() {
        // The background sleep keeps stdout open after the shell exits; the shell's own output is
        // complete by then and the call must not wait for the sleep.
        const ChildResult r = sh(QStringLiteral("/bin/sleep 5 & echo hi"), 60'000);
        QVERIFY(r.started);
        QVERIFY(!r.timedOut);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("hi\n"));
    }

    void concurrentRunsKeepTheirOwnOutput() {
        constexpr int kRuns = 8;
        std::vector<ChildResult> results(kRuns);
        std::vector<std::thread> threads;
        for (int i = 0; i < kRuns; ++i) {
            threads.emplace_back([&results, i] {
                results[size_t(i)] =
                    sh(QStringLiteral("i=0; while [ $i -lt 200 ]; do echo %1; i=$((i+1)); done").arg(i));
            });
        }
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < kRuns; ++i) {
            const ChildResult& r = results[size_t(i)];
            QVERIFY(r.started);
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(r.out, QByteArray::number(i).append('\n').repeated(200));
        }
        QVERIFY(noChildrenLeft());
    }
};

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
