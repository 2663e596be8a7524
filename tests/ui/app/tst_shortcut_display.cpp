/*
 * Checks two ways of turning a stored shortcut text into what the user reads. One table runs the
 * text through parseShortcut and shortcutDisplayString and expects glyphs. The other hands the raw
 * text and an action to shortcutDisplayText and expects key names, with the action's default where
 * the text gives no shortcut.
 */
#include "fixtures/TestSupport.h"

#include "core/app/ShortcutAction.h"
#include "ui/app/ShortcutDisplayText.h"

#include <QtTest>

using namespace vantorel;
using namespace Qt::StringLiterals;

class TestShortcutDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayString_data();
    void displayString();
    void displayText_data();
    void displayText();
};

void TestShortcutDisplay::displayString_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    // The text names command, shift, option, control; the glyphs come out as control, option,
    // shift, command. The stored order does not carry over.
    QTest::newRow("modifiers in their fixed order") << u"cmd+shift+opt+ctrl+k"_s << u"⌃⌥⇧⌘K"_s;
    QTest::newRow("command and shift") << u"cmd+shift+e"_s << u"⇧⌘E"_s;
    QTest::newRow("option alone") << u"opt+x"_s << u"⌥X"_s;
    QTest::newRow("return") << u"cmd+return"_s << u"⌘↩"_s;
    QTest::newRow("space") << u"ctrl+space"_s << u"⌃Space"_s;
    QTest::newRow("arrows") << u"opt+left"_s << u"⌥←"_s;
    QTest::newRow("right") << u"right"_s << u"→"_s;
    QTest::newRow("up") << u"shift+up"_s << u"⇧↑"_s;
    QTest::newRow("down") << u"down"_s << u"↓"_s;
    // Outer spaces and upper case in the modifier are accepted when parsing, and the key is not
    // limited to ASCII.
    QTest::newRow("any other key upper-cased") << u" CMD+Ä "_s << u"⌘Ä"_s;
    QTest::newRow("digit") << u"cmd+1"_s << u"⌘1"_s;
}

void TestShortcutDisplay::displayString()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    const std::optional<Shortcut> shortcut = parseShortcut(stored);
    // QVERIFY leaves the test when the text does not parse, so the empty optional is not
    // dereferenced below.
    QVERIFY(shortcut);
    QCOMPARE(shortcutDisplayString(*shortcut), shown);
}

void TestShortcutDisplay::displayText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    // Command is Ctrl here and control Meta, as in the menus.
    QTest::newRow("command shift") << u"cmd+shift+e"_s << u"Ctrl+Shift+E"_s;
    QTest::newRow("control space") << u"ctrl+space"_s << u"Meta+Space"_s;
    QTest::newRow("command return") << u"cmd+return"_s << u"Ctrl+Return"_s;
    QTest::newRow("empty text: the action's default") << u""_s << u"Ctrl+P"_s;
    QTest::newRow("unreadable text: the action's default") << u" + "_s << u"Ctrl+P"_s;
}

void TestShortcutDisplay::displayText()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
#ifdef Q_OS_MACOS
    QSKIP("The native texts are the glyphs on macOS");
#endif
    QCOMPARE(shortcutDisplayText(ShortcutAction::toggleExplorer, stored), shown);
}

VANTOREL_TEST_MAIN(TestShortcutDisplay)
#include "tst_shortcut_display.moc"
