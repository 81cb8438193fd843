#include "platform/DesktopEntry.h"

#include <QtTest>

using namespace tessal::platform;

namespace {

// A parse written out as one line per group and key: "[name]" ("[!name]" for a broken header),
// then "key=value" or "key[locale]=value" ("key[?]=value" for a broken locale suffix).
QStringList dump(const QList<DesktopEntryGroup>& groups) {
    QStringList out;
    for (const DesktopEntryGroup& g : groups) {
        out << (g.wellFormed ? QStringLiteral("[%1]") : QStringLiteral("[!%1]")).arg(g.name);
        for (const DesktopEntryKey& k : g.keys) {
            QString key = k.key;
            if (k.localised)
                key += QStringLiteral("[%1]").arg(k.locale.isEmpty() ? QStringLiteral("?") : k.locale);
            out << key + QLatin1Char('=') + k.value;
        }
    }
    return out;
}

} // namespace

class TestDesktopEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groupsAndKeys_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("parsed");
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nExec=foo\n")
                               << QStringList{"[Desktop Entry]", "Type=Application", "Exec=foo"};
        QTest::newRow("comments and blank lines")
            << QByteArray("# top\n\n[Desktop Entry]\n  # indented\nName=X\n\n#Name=Y\n")
            << QStringList{"[Desktop Entry]", "Name=X"};
        QTest::newRow("other groups kept in order")
            << QByteArray("[Desktop Entry]\nExec=a\n[Desktop Action new]\nExec=b\n[Desktop Entry]\nExec=c\n")
            << QStringList{"[Desktop Entry]", "Exec=a",          "[Desktop Action new]",
                           "Exec=b",          "[Desktop Entry]", "Exec=c"};
        QTest::newRow("keys before any group dropped")
            << QByteArray("Exec=early\n[Desktop Entry]\nExec=late\n")
            << QStringList{"[Desktop Entry]", "Exec=late"};
        QTest::newRow("duplicate keys kept") << QByteArray("[Desktop Entry]\nIcon=a\nIcon=b\n")
                                             << QStringList{"[Desktop Entry]", "Icon=a", "Icon=b"};
        QTest::newRow("CRLF") << QByteArray("[Desktop Entry]\r\nName=X\r\nExec=foo\r\n")
                              << QStringList{"[Desktop Entry]", "Name=X", "Exec=foo"};
        QTest::newRow("no trailing line break")
            << QByteArray("[Desktop Entry]\nExec=foo") << QStringList{"[Desktop Entry]", "Exec=foo"};
        QTest::newRow("blanks around key, = and value")
            << QByteArray("[Desktop Entry]\n  Name  =  Two  Words \t\n")
            << QStringList{"[Desktop Entry]", "Name=Two  Words"};
        QTest::newRow("value with = and escapes as written")
            << QByteArray("[Desktop Entry]\nExec=env A=1 \"/opt/a\\\\sb\"\\s%U\n")
            << QStringList{"[Desktop Entry]", "Exec=env A=1 \"/opt/a\\\\sb\"\\s%U"};
        QTest::newRow("localised keys")
            << QByteArray("[Desktop Entry]\nName[de_DE@euro]=Uhr\nName[=broken\nName=Clock\n")
            << QStringList{"[Desktop Entry]", "Name[de_DE@euro]=Uhr", "Name[?]=broken", "Name=Clock"};
        QTest::newRow("lines without a key")
            << QByteArray("[Desktop Entry]\n=value\nno equals sign\nExec=foo\n")
            << QStringList{"[Desktop Entry]", "Exec=foo"};
        QTest::newRow("broken header")
            << QByteArray("[Desktop Entry]\nExec=a\n[Desktop Entry\nExec=b\n")
            << QStringList{"[Desktop Entry]", "Exec=a", "[![Desktop Entry]", "Exec=b"};
        QTest::newRow("not UTF-8") << QByteArray("[Desktop Entry]\nName=\xff\n")
                                   << QStringList{"[Desktop Entry]", "Name=\uFFFD"};
        QTest::newRow("empty") << QByteArray() << QStringList();
    }
    void groupsAndKeys() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, parsed);
        QCOMPARE(dump(parseDesktopEntryGroups(text)), parsed);
    }

    void firstAndLastValue() {
        const QList<DesktopEntryGroup> groups =
            parseDesktopEntryGroups("[Desktop Entry]\nIcon[de]=de\nIcon=a\nIcon=b\nIcon[fr]=fr\n");
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].firstValue(u"Icon"), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(groups[0].lastValue(u"Icon"), std::optional<QString>(QStringLiteral("b")));
        QCOMPARE(groups[0].firstValue(u"icon"), std::nullopt); // keys are case-sensitive
        QCOMPARE(groups[0].lastValue(u"Exec"), std::nullopt);
    }

    void unescape_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("string escapes") << "a\\sb\\nc\\td\\re\\\\f"
                                        << "a b\nc\td\re\\f";
        QTest::newRow("other escapes kept") << "\\\"x\\$"
                                            << "\\\"x\\$";
        QTest::newRow("trailing backslash") << "end\\"
                                            << "end\\";
        QTest::newRow("escaped backslash before s") << "\\\\s"
                                                    << "\\s";
    }
    void unescape() {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(unescapeDesktopValue(value), text);
    }

    void execProgramOfAValue_data() {
        QTest::addColumn<QString>("exec"); // as the file holds it
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "/usr/bin/tessalvorn --quiet"
                               << "/usr/bin/tessalvorn";
        QTest::newRow("leading blanks") << " \t/usr/bin/x"
                                        << "/usr/bin/x";
        QTest::newRow("quoted with a blank") << "\"/opt/Tessal Vorn/t\" %U"
                                             << "/opt/Tessal Vorn/t";
        QTest::newRow("blank as \\s") << "/opt/Tessal\\sVorn/t"
                                      << "/opt/Tessal";
        QTest::newRow("quoted \\s") << "\"/opt/Tessal\\sVorn/t\""
                                    << "/opt/Tessal Vorn/t";
        QTest::newRow("quoted escapes") << "\"/opt/a\\\\\\\\b\\\\$c\\\\\"d\""
                                        << "/opt/a\\b$c\"d";
        QTest::newRow("percent doubled") << "\"/opt/100%% Tessal/t\""
                                         << "/opt/100% Tessal/t";
        QTest::newRow("open quote") << "\"/opt/broken"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void execProgramOfAValue() {
        QFETCH(QString, exec);
        QFETCH(QString, program);
        QCOMPARE(execProgram(exec), program);
    }

    void booleans_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("parsed"); // -1: not a Boolean
        QTest::newRow("true") << "true" << 1;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("false") << "false" << 0;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("True") << "True" << -1;
        QTest::newRow("yes") << "yes" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void booleans() {
        QFETCH(QString, value);
        QFETCH(int, parsed);
        const std::optional<bool> b = desktopBool(value);
        QCOMPARE(b.has_value() ? int(*b) : -1, parsed);
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
