/*
 * Checks that shortcut texts, Qt key combinations and the Workspace menu agree with each other. A
 * text goes from a settings store through parsing to a bound combination; a pressed combination
 * goes the other way through recordShortcut and ends as storable text or as a refusal. The menu
 * entries are built from the same store, so several tests read a binding through the menu. Stored
 * texts write cmd for Qt's ControlModifier, opt for AltModifier and ctrl for MetaModifier, so the
 * word ctrl and Qt's Control are different keys here.
 */
#include "fixtures/TestSupport.h"

#include "core/app/ShortcutAction.h"
#include "core/app/ShortcutRecording.h"
#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

#include <QKeySequence>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace vantorel;

// The data tables carry combinations as meta-type values, so QKeyCombination has to be known to
// addColumn and QFETCH.
Q_DECLARE_METATYPE(QKeyCombination)

namespace {

// Always adds Qt's ControlModifier, the one stored texts call cmd. For example, ctrl(Qt::Key_R,
// Qt::ShiftModifier) is what "cmd+shift+r" must bind.
QKeyCombination ctrl(Qt::Key key, Qt::KeyboardModifiers more = {})
{
    return QKeyCombination(Qt::ControlModifier | more, key);
}

// Returns the first top-level entry with exactly this title, or null if there is none; entries of
// a submenu are reached through its children. The pointer leads into the given list, so that list
// must outlive it.
const WorkspaceMenuEntry *findEntry(const QList<WorkspaceMenuEntry> &entries, const QString &title)
{
    for (const auto &e : entries) {
        if (e.title == title)
            return &e;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in order and calls a slot once for each row of the _data slot
// that shares its name. The tests share one temporary directory and keep their stores apart by
// file name.
class ShortcutsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void storedTextsBindTheirKeys_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QKeyCombination>("expected");
        // A null text means that nothing is stored, so the built-in Ctrl+R is expected. This row
        // comes first because the rows share one settings path, and no earlier row has stored a
        // value there yet.
        QTest::newRow("unset") << QString() << ctrl(Qt::Key_R);
        QTest::newRow("cmd shift r") << "cmd+shift+r" << ctrl(Qt::Key_R, Qt::ShiftModifier);
        QTest::newRow("ctrl opt space")
            << "ctrl+opt+space"
            << QKeyCombination(Qt::MetaModifier | Qt::AltModifier, Qt::Key_Space);
        QTest::newRow("cmd return") << "cmd+return" << ctrl(Qt::Key_Return);
        QTest::newRow("case and blanks")
            << "  CMD+Shift+R \t" << ctrl(Qt::Key_R, Qt::ShiftModifier);
        // Unlike the unset row, this text is stored. It names no key, so the action falls back to
        // its default instead of losing its shortcut.
        QTest::newRow("blanks only") << "   " << ctrl(Qt::Key_R);
        QTest::newRow("plus signs only") << "+++" << ctrl(Qt::Key_R);
        // An unknown key word counts by its first character: "f5" binds plain F, not the function
        // key. It also shows that a stored text may lack a modifier, although the recorder refuses
        // such a press.
        QTest::newRow("bare key") << "f5" << QKeyCombination(Qt::Key_F);
        // Only the unknown word is dropped; cmd and k still bind as Ctrl+K.
        QTest::newRow("unknown modifier ignored") << "hyper+cmd+k" << ctrl(Qt::Key_K);
        QTest::newRow("arrow") << "cmd+opt+left" << ctrl(Qt::Key_Left, Qt::AltModifier);
        QTest::newRow("punctuation") << "cmd+," << ctrl(Qt::Key_Comma);
    }

    void storedTextsBindTheirKeys()
    {
        QFETCH(QString, stored);
        QFETCH(QKeyCombination, expected);
        UserDefaults defaults(m_dir.filePath(QStringLiteral("bind.ini")));
        // Tests for null rather than empty, so that only the unset row skips the write.
        if (!stored.isNull())
            defaults.setValue(QStringLiteral("shortcut.refresh"), stored);
        const auto entries = workspaceMenuEntries(defaults);
        QCOMPARE(findEntry(entries, QStringLiteral("Refresh"))->shortcut, std::optional(expected));
    }

    void defaultsOfEveryAction()
    {
        UserDefaults defaults(m_dir.filePath(QStringLiteral("empty.ini")));
        // Holds one pair for each action. The size check below makes the test fail when an action
        // is added without stating its default here.
        const QList<std::pair<ShortcutAction, QKeyCombination>> expected
            = {{ShortcutAction::toggleExplorer, ctrl(Qt::Key_P)},
               {ShortcutAction::toggleChat, ctrl(Qt::Key_I)},
               {ShortcutAction::toggleFilters, ctrl(Qt::Key_F)},
               {ShortcutAction::refresh, ctrl(Qt::Key_R)},
               {ShortcutAction::savedQueries, ctrl(Qt::Key_S, Qt::ShiftModifier)}};
        QCOMPARE(allShortcutActions().size(), expected.size());
        for (const auto &[action, combination] : expected)
            QCOMPARE(keyCombination(shortcutBinding(action, std::nullopt, defaults)), combination);
        // Settings are looked up by this exact key, so a renamed key would leave users' stored
        // shortcuts unread.
        QCOMPARE(shortcutDefaultsKey(ShortcutAction::savedQueries),
                 QStringLiteral("shortcut.savedQueries"));
        // An explicit raw text wins over the stored one.
        defaults.setValue(QStringLiteral("shortcut.toggleChat"), QStringLiteral("cmd+k"));
        QCOMPARE(shortcutBinding(ShortcutAction::toggleChat, QStringLiteral("cmd+j"), defaults).key,
                 QStringLiteral("j"));
    }

    // The caps have a fixed order, whatever order the text uses. The first row writes cmd, shift,
    // opt, ctrl and expects ctrl first as Meta, then cmd as Ctrl, opt as Alt and shift as Shift,
    // with the key last.
    void keyCapsListModifiersThenKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("caps");
        // Linux names, in the order Qt's native key texts use.
        QTest::newRow("all modifiers")
            << "cmd+shift+opt+ctrl+k" << QStringList {"Meta", "Ctrl", "Alt", "Shift", "K"};
        QTest::newRow("return") << "cmd+return" << QStringList {"Ctrl", "Return"};
        QTest::newRow("space") << "ctrl+space" << QStringList {"Meta", "Space"};
        QTest::newRow("arrows") << "up" << QStringList {"Up"};
        QTest::newRow("word key") << "cmd+tab" << QStringList {"Ctrl", "Tab"};
        QTest::newRow("shift and option") << "opt+shift+f" << QStringList {"Alt", "Shift", "F"};
        QTest::newRow("page down") << "cmd+pagedown" << QStringList {"Ctrl", "PgDown"};
        QTest::newRow("escape") << "escape" << QStringList {"Esc"};
    }

    void keyCapsListModifiersThenKey()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, caps);
        // The optional is dereferenced unchecked, so a row's text must be one that parses.
        const Shortcut shortcut = *parseShortcut(text);
        QCOMPARE(shortcutKeyCaps(shortcut), caps);
        // The same names the menus show for the key combination that is bound.
        QCOMPARE(shortcutKeyCaps(shortcut).join(QLatin1Char('+')),
                 QKeySequence(keyCombination(shortcut)).toString(QKeySequence::NativeText));
    }

    void keyEquivalents()
    {
        // An empty key name gives the question mark key instead of failing.
        QCOMPARE(shortcutKeyEquivalent(QString()), Qt::Key_Question);
        QCOMPARE(shortcutKeyEquivalent(QStringLiteral("down")), Qt::Key_Down);
        QCOMPARE(shortcutKeyEquivalent(QStringLiteral("9")), Qt::Key_9);
        // Parsing is stricter than the lookup above: empty text gives no shortcut at all, which
        // lets callers fall back to a default.
        QVERIFY(!parseShortcut(QString()).has_value());
    }

    void menuHasItsItemsInOrder()
    {
        UserDefaults defaults(m_dir.filePath(QStringLiteral("menu.ini")));
        // Stores one override, so that the same menu shows a changed shortcut next to ones that
        // keep their defaults.
        defaults.setValue(QStringLiteral("shortcut.savedQueries"), QStringLiteral("cmd+opt+q"));
        const auto entries = workspaceMenuEntries(defaults);
        QStringList titles;
        // Separators become "-", so one list comparison covers both the titles and the places of
        // the separators.
        for (const auto &e : entries)
            titles.append(e.kind == WorkspaceMenuEntry::Kind::separator ? QStringLiteral("-")
                                                                        : e.title);
        QCOMPARE(titles,
                 (QStringList {"Refresh", "Toggle Chat", "Toggle Filters", "Toggle Console", "-",
                               "Previous Tab", "Next Tab", "Go to Tab", "-", "Saved Queries…",
                               "Boards…"}));
        // This entry has a title but no shortcut, so code that reads entries must allow for an
        // empty optional.
        QVERIFY(!findEntry(entries, QStringLiteral("Toggle Console"))->shortcut);
        QCOMPARE(findEntry(entries, QStringLiteral("Saved Queries…"))->shortcut,
                 std::optional(ctrl(Qt::Key_Q, Qt::AltModifier)));
        QCOMPARE(findEntry(entries, QStringLiteral("Boards…"))->shortcut,
                 std::optional(ctrl(Qt::Key_B)));
        // Refers into the entries list, which has to stay alive while the children are read.
        const auto &tabs = findEntry(entries, QStringLiteral("Go to Tab"))->children;
        // Children count from 0 but their digits from 1, so index 4 carries Ctrl+5. The ninth is
        // titled "Last Tab", not "Tab 9".
        QCOMPARE(tabs.size(), 9);
        QCOMPARE(tabs[0].title, QStringLiteral("Tab 1"));
        QCOMPARE(tabs[8].title, QStringLiteral("Last Tab"));
        QCOMPARE(tabs[4].shortcut, std::optional(ctrl(Qt::Key_5)));
    }

    void itemsPostTheirNotifications()
    {
        UserDefaults defaults(m_dir.filePath(QStringLiteral("post.ini")));
        const auto entries = workspaceMenuEntries(defaults);
        // The spy must be connected before the triggers, since it records only signals emitted
        // after that.
        QSignalSpy spy(&AppNotifications::instance(), &AppNotifications::posted);
        findEntry(entries, QStringLiteral("Toggle Chat"))->trigger();
        findEntry(entries, QStringLiteral("Go to Tab"))->children[8].trigger();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy[0][0].toString(), QStringLiteral("workspaceToggleChat"));
        QVERIFY(spy[0][1].toMap().isEmpty());
        QCOMPARE(spy[1][0].toString(), QStringLiteral("workspaceSelectTab"));
        // The last child sends 9, its one-based number, under the "object" key, while the chat
        // item above sends an empty map.
        QCOMPARE(spy[1][1].toMap().value(QStringLiteral("object")).toInt(), 9);
    }

    // Every combination the recorder accepts is stored as text that parses back to the same
    // shortcut and binds the pressed keys.
    void everyStorableShortcutRoundTrips()
    {
        // Twelve named keys come first; the loop adds the printable ASCII codes. Those are 94
        // codes from 0x21 to 0x7e, less 26 lower-case letters, so 80 keys in all.
        QList<Qt::Key> keys = {Qt::Key_Return, Qt::Key_Enter,    Qt::Key_Space,    Qt::Key_Left,
                               Qt::Key_Right,  Qt::Key_Up,       Qt::Key_Down,     Qt::Key_Tab,
                               Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_PageUp, Qt::Key_PageDown};
        // Qt names letters by their upper-case code points only.
        for (int code = 0x21; code < 0x7f; ++code) {
            if (!QChar(code).isLower())
                keys.append(Qt::Key(code));
        }
        // Each set holds Ctrl, Alt or Meta, so no press is refused for lacking a modifier. Shift
        // alone would not do.
        const QList<Qt::KeyboardModifiers> modifierSets
            = {Qt::ControlModifier, Qt::AltModifier | Qt::ShiftModifier,
               Qt::MetaModifier | Qt::ControlModifier,
               Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier};
        // No action holds Meta+Shift+F5 or similar: an empty store leaves only the defaults.
        UserDefaults defaults(m_dir.filePath(QStringLiteral("roundtrip.ini")));
        int stored = 0;
        for (const Qt::Key key : keys) {
            for (const Qt::KeyboardModifiers modifiers : modifierSets) {
                const QKeyCombination pressed(modifiers, key);
                const auto outcome
                    = recordShortcut(ShortcutAction::refresh, pressed, defaults);
                // A refusal is expected for some presses, such as the plus key or Ctrl+I, which
                // toggles the chat. Those have no text to check.
                if (!outcome.shortcut)
                    continue;
                ++stored;
                const QString text = shortcutStoredText(*outcome.shortcut);
                const auto parsed = parseShortcut(text);
                // The null check comes first because the comparison dereferences the parsed value;
                // a failure prints the text that did not survive.
                QVERIFY2(parsed && *parsed == *outcome.shortcut, qPrintable(text));
                const QKeyCombination bound = keyCombination(*parsed);
                // The keypad's Enter is stored as "return", so it comes back as Key_Return. The
                // other keys must come back as pressed.
                const Qt::Key expectedKey = key == Qt::Key_Enter ? Qt::Key_Return : key;
                QCOMPARE(bound, QKeyCombination(modifiers, expectedKey));
            }
        }
        // 80 keys with four modifier sets make 320 presses. The floor guards against a recorder
        // that refuses nearly everything, which would let the loop pass without checking much.
        QVERIFY(stored > 300);
        // Keys without a name cannot be stored. A plus sign separates the words of a text, and
        // "f5" would read back as F.
        QVERIFY(!shortcutKeyName(Qt::Key_Plus));
        QVERIFY(!shortcutKeyName(Qt::Key_F5));
        QVERIFY(!shortcutKeyName(Qt::Key_Eacute));
    }

    void recordingRules_data()
    {
        // The press is recorded for refresh, while storedChat is what the chat action holds; empty
        // leaves it at Ctrl+I. A row expects either a text or a refusal, never both.
        QTest::addColumn<QString>("storedChat");
        QTest::addColumn<QKeyCombination>("pressed");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QString>("expectedRefusal");
        const QString noModifier = QStringLiteral("Use Ctrl, Alt or Meta with the key.");
        QTest::newRow("ctrl shift k") << QString() << ctrl(Qt::Key_K, Qt::ShiftModifier)
                                      << "cmd+shift+k" << QString();
        QTest::newRow("alt meta return")
            << QString() << QKeyCombination(Qt::AltModifier | Qt::MetaModifier, Qt::Key_Enter)
            << "opt+ctrl+return" << QString();
        // An action does not conflict with itself, so pressing the shortcut it already has is
        // accepted.
        QTest::newRow("its own default again") << QString() << ctrl(Qt::Key_R) << "cmd+r" << QString();
        QTest::newRow("bare key") << QString() << QKeyCombination(Qt::Key_K) << QString()
                                  << noModifier;
        QTest::newRow("shift only") << QString() << QKeyCombination(Qt::ShiftModifier, Qt::Key_K)
                                    << QString() << noModifier;
        QTest::newRow("plus") << QString() << ctrl(Qt::Key_Plus) << QString()
                              << QStringLiteral("This key can\u2019t be used in a shortcut.");
        QTest::newRow("function key") << QString() << ctrl(Qt::Key_F5) << QString()
                                      << QStringLiteral("This key can\u2019t be used in a shortcut.");
        QTest::newRow("another action's default")
            << QString() << ctrl(Qt::Key_I) << QString()
            << QStringLiteral("Already used by \u201CToggle chat\u201D.");
        // The conflict check must read the store, not just the defaults: here the chat action has
        // been moved to Ctrl+Alt+J.
        QTest::newRow("another action's stored key")
            << "cmd+opt+j" << QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J)
            << QString() << QStringLiteral("Already used by \u201CToggle chat\u201D.");
        QTest::newRow("freed by the other action") << "cmd+opt+j" << ctrl(Qt::Key_I) << "cmd+i"
                                                   << QString();
        // Boards and the tab items are not shortcut actions, yet their keys are taken too. The
        // refusal then names the menu and the item's title.
        QTest::newRow("a fixed menu item") << QString() << ctrl(Qt::Key_B) << QString()
                                           << QStringLiteral(
                                                  "Already used by the Workspace menu\u2019s "
                                                  "\u201CBoards\u2026\u201D.");
        QTest::newRow("a tab item") << QString() << ctrl(Qt::Key_3) << QString()
                                    << QStringLiteral(
                                           "Already used by the Workspace menu\u2019s "
                                           "\u201CTab 3\u201D.");
    }

    void recordingRules()
    {
        QFETCH(QString, storedChat);
        QFETCH(QKeyCombination, pressed);
        QFETCH(QString, expectedText);
        QFETCH(QString, expectedRefusal);
        // Each row gets its own file, named after its tag, so a chat shortcut stored by one row
        // cannot cause a conflict in another.
        UserDefaults defaults(m_dir.filePath(QStringLiteral("record-%1.ini")
                                                 .arg(QString::fromLatin1(QTest::currentDataTag()))));
        if (!storedChat.isEmpty())
            defaults.setValue(shortcutDefaultsKey(ShortcutAction::toggleChat), storedChat);
        const auto outcome = recordShortcut(ShortcutAction::refresh, pressed, defaults);
        // A refused press has no shortcut, so it is compared as an empty string, which is what the
        // refusal rows expect.
        QCOMPARE(outcome.shortcut ? shortcutStoredText(*outcome.shortcut) : QString(),
                 expectedText);
        QCOMPARE(outcome.refusal, expectedRefusal);
    }
};

VANTOREL_TEST_MAIN(ShortcutsTest)
#include "tst_shortcuts.moc"
