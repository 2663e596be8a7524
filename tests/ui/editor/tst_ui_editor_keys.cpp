/*
 * Sends key and input-method events to the SQL editor and checks what they do to text, selection,
 * completion list and host callbacks. A typical test builds a KeysHost, shows it until the editor
 * has the focus, sets text and caret from a marked string, presses keys and compares the marked
 * result. The host writes edits and selection changes back into the editor, as a two-way binding
 * does, and logs the edits in textWrites, where a test sees whether one key made one edit. Host
 * actions with the same shortcuts show which keys the editor takes and which it passes on.
 */
#include "core/editor/FilledStore.h"
#include "fixtures/MarkedText.h"
#include "fixtures/TestSupport.h"

#include "core/app/ShortcutCatalogue.h"
#include "core/platform/UserDefaults.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;
using namespace Qt::StringLiterals;

namespace vantorel {

// Lets QCOMPARE print location and length when two ranges differ. It sits in the namespace of
// TextRange because QtTest finds it by argument-dependent lookup; QtTest frees the returned
// string.
char *toString(const TextRange &range)
{
    return QTest::toString(u"{%1, %2}"_s.arg(range.location).arg(range.length));
}

} // namespace vantorel

namespace {

// An editor in a window beside a line edit, over a catalogue whose "Users" is reached by
// quotes alone (so "users" is flagged) and whose "orders" and "order_items" complete. Text and
// selection are bound the way a composer binds them.
struct KeysHost
{
    // The order of the members matters: defaults needs the directory's path, and the editor needs
    // defaults and window. On destruction window goes before store and defaults and takes its
    // child editor along, so the editor does not outlive the objects it was given.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(u"defaults.ini"_s)};
    std::unique_ptr<test::FilledStore> store = makeStore();
    QWidget window;
    SQLEditor *editor = new SQLEditor(defaults, &window);
    QLineEdit *elsewhere = new QLineEdit(&window);
    QStringList textWrites;

    KeysHost()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(editor);
        layout->addWidget(elsewhere);
        window.resize(480, 240);
        editor->setSchemaStore(store->get());
        c().setCompletionScrollMilliseconds(0);
        // Logs the edit before handing the text back, which closes the loop of the binding. The
        // log lets a test tell one edit from two that end in the same text.
        QObject::connect(editor, &SQLEditor::textEdited, editor, [this](const QString &t) {
            textWrites.append(t);
            editor->setText(t);
        });
        QObject::connect(editor, &SQLEditor::selectionEdited, editor,
                         [this](TextRange s) { editor->setSelection(s); });
    }

    // The names are chosen for the tests: orders and order_items share the prefix ord, crème gives
    // a composed è something to match, and the capital in Users makes an unquoted users a
    // diagnostic.
    static std::unique_ptr<test::FilledStore> makeStore()
    {
        SchemaTopLevel top;
        top.schemas = Loaded<QList<SchemaInfo>>::loaded({{1, u"public"_s, {}}});
        top.relations = Loaded<QList<RelationInfo>>::loaded(
            {test::relationInfo(1, u"public"_s, u"Users"_s),
             test::relationInfo(2, u"public"_s, u"orders"_s),
             test::relationInfo(3, u"public"_s, u"order_items"_s),
             test::relationInfo(4, u"public"_s, u"crème"_s)});
        return std::make_unique<test::FilledStore>(std::move(top));
    }

    SQLEditor::Coordinator &c() { return editor->coordinator(); }
    SmartSQLTextView &view() { return *editor->textView(); }

    // Shown, active and with the editor focused, so that shortcuts reach it as they do a
    // person's keys.
    bool show()
    {
        // Returns false when the window does not become active. The focus is requested after
        // activation and then awaited, since the key handling under test depends on it.
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        view().setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([this] { return view().hasFocus(); });
    }
    void setMarked(const QString &marked)
    {
        // The text goes in before the selection, whose positions refer to it. The log is cleared
        // last, so a test sees just the edits its own keys cause.
        const test::MarkedText m = test::parseMarkedText(marked);
        editor->setText(m.text);
        editor->setSelection(m.selection);
        // Remembered as the column for Up and Down, as a click or typing would.
        view().SendScintilla(QsciScintillaBase::SCI_CHOOSECARETX);
        textWrites.clear();
    }
    // The view's text with its selection marked the way setMarked reads it.
    QString marked() { return test::markedText(view().text(), view().selectedRange()); }
    QStringList labels()
    {
        QStringList out;
        for (const SQLCompletionItem &item : std::as_const(c().completionItems()))
            out.append(item.label);
        return out;
    }
    // A host action with a shortcut, as a menu or a button of the window would have.
    QAction *hostAction(const QKeySequence &shortcut)
    {
        // Added to window, so the shortcut is live while that window is active. The action is
        // triggered if the focused editor does not claim the key first.
        auto *action = new QAction(&window);
        action->setShortcut(shortcut);
        window.addAction(action);
        return action;
    }
    void commit(const QString &commit, const QString &preedit = {})
    {
        // An input method delivers finished text as the commit string, beside any preedit that
        // stays on show. sendEvent handles the event before it returns, so the result can be
        // checked directly.
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QApplication::sendEvent(&view(), &event);
    }
    void compose(const QString &preedit)
    {
        // Without a commit string the preedit is on show but is not yet part of the text.
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(&view(), &event);
    }
};

} // namespace

// Each test and each data row starts from a new editor, so text, undo history and open lists do
// not carry over. In the marked strings square brackets enclose the selection and ‸ stands for a
// bare caret.
class EditorKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commentKeys_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("after");
        const int ctrl = Qt::ControlModifier;
        const int ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        // Touched lines are commented whole, though the selection starts and ends inside them. Its
        // start stays and its length grows by three per line: {3, 23} becomes {3, 32}.
        QTest::newRow("Ctrl+/ over three lines")
            << u"SEL[ECT *\nFROM orders\nWHERE] id = 1\nLIMIT 1"_s << ctrl
            << u"-- [SELECT *\n-- FROM orders\n-- WHERE] id = 1\nLIMIT 1"_s;
        // Two prefixes of three characters go, so the selection {0, 9} becomes {0, 3}.
        QTest::newRow("Ctrl+/ on commented lines") << u"[-- a\n-- b]"_s << ctrl << u"[a\nb]"_s;
        QTest::newRow("Ctrl+Alt+/ wraps the selection")
            << u"SELECT [1], 2"_s << ctrlAlt << u"SELECT [/* 1 */], 2"_s;
        QTest::newRow("Ctrl+Alt+/ wraps the caret's line")
            << u"SELECT 1‸\nSELECT 2"_s << ctrlAlt << u"[/* SELECT 1 */]\nSELECT 2"_s;
        QTest::newRow("Ctrl+Alt+/ unwraps") << u"[/* x */]"_s << ctrlAlt << u"[x]"_s;
    }

    void commentKeys()
    {
        QFETCH(QString, before);
        QFETCH(int, modifiers);
        QFETCH(QString, after);
        KeysHost host;
        QVERIFY(host.show());
        // QScintilla's own binding of Ctrl+/ and a host's action both lose to the editor.
        QAction *action = host.hostAction(QKeySequence(Qt::CTRL | Qt::Key_Slash));
        QSignalSpy triggered(action, &QAction::triggered);
        host.setMarked(before);
        const QString original = host.view().text();
        QTest::keyClick(&host.view(), Qt::Key_Slash, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(host.marked(), after);
        QCOMPARE(triggered.count(), 0);
        // An ordinary edit: the host hears of it once, and one undo takes it back.
        QCOMPARE(host.textWrites, QStringList {test::parseMarkedText(after).text});
        QCOMPARE(host.editor->text(), test::parseMarkedText(after).text);
        QCOMPARE(host.editor->selection(), test::parseMarkedText(after).selection);
        // One call has to restore everything; a toggle recorded as one step per line would leave
        // some prefixes behind.
        host.view().undo();
        QCOMPARE(host.view().text(), original);
    }

    void ctrlSpaceOpensCompletion()
    {
        KeysHost host;
        QVERIFY(host.show());
        host.setMarked(u"SELECT * FROM ord‸"_s);
        QVERIFY(!host.c().isCompletionVisible());
        QTest::keyClick(&host.view(), Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(host.c().isCompletionVisible());
        QCOMPARE(host.labels().value(0), u"orders"_s);
        // The key is consumed: had the space been typed as well, the text would now end in one.
        QCOMPARE(host.view().text(), u"SELECT * FROM ord"_s);
    }

    // The keyboard-shortcut sheet shows the keys the editor really takes.
    void theShortcutSheetsKeysWork_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("opens");
        QTest::newRow("completion") << u"Trigger autocomplete"_s << u"SELECT * FROM ord‸"_s
                                    << u"SELECT * FROM ord‸"_s << true;
        QTest::newRow("line comment")
            << u"Toggle line comment"_s << u"‸SELECT 1"_s << u"[-- ]SELECT 1"_s << false;
        QTest::newRow("block comment")
            << u"Toggle block comment"_s << u"[x]"_s << u"[/* x */]"_s << false;
    }

    void theShortcutSheetsKeysWork()
    {
        QFETCH(QString, label);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, opens);
        KeysHost host;
        QVERIFY(host.show());
        // Takes the key caps from the catalogue and presses them, so that changing the sheet
        // without the editor, or the editor without the sheet, makes the test fail.
        QStringList caps;
        for (const ShortcutSection &section : shortcutCatalogue(host.defaults)) {
            for (const ShortcutItem &item : section.items) {
                if (section.title == u"SQL Editor"_s && item.label == label)
                    caps = item.keys;
            }
        }
        const QKeySequence shown
            = QKeySequence::fromString(caps.join(u'+'), QKeySequence::NativeText);
        // Exactly one chord is expected. A label missing from the catalogue leaves caps empty,
        // which gives a count of 0 and stops the test here, before shown[0] is read.
        QCOMPARE(shown.count(), 1);
        host.setMarked(before);
        QTest::keyClick(&host.view(), shown[0].key(), shown[0].keyboardModifiers());
        QCOMPARE(host.marked(), after);
        QCOMPARE(host.c().isCompletionVisible(), opens);
    }

    void ctrlPeriodAppliesTheFixAtTheCaret_data()
    {
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<bool>("fixes");
        // "users" is flagged at 14…19.
        QTest::newRow("at the start") << qsizetype(14) << true;
        QTest::newRow("inside") << qsizetype(16) << true;
        // Both ends of the range count: a caret at 19, right behind the last letter, still fixes,
        // while 13 and 20 are one position outside.
        QTest::newRow("at the end") << qsizetype(19) << true;
        QTest::newRow("before it") << qsizetype(13) << false;
        QTest::newRow("after it") << qsizetype(20) << false;
    }

    void ctrlPeriodAppliesTheFixAtTheCaret()
    {
        QFETCH(qsizetype, caret);
        QFETCH(bool, fixes);
        KeysHost host;
        QVERIFY(host.show());
        // Elsewhere the key goes on, here to a host action with the same shortcut.
        QAction *action = host.hostAction(QKeySequence(Qt::CTRL | Qt::Key_Period));
        QSignalSpy triggered(action, &QAction::triggered);
        const QString text = u"SELECT * FROM users WHERE 1"_s;
        host.setMarked(text);
        host.editor->setSelection(TextRange {caret, 0});
        // Guards the set-up: without this one diagnostic over the five letters of users, the rows
        // that expect no fix would prove nothing.
        QCOMPARE(host.c().diagnostics().size(), 1);
        QCOMPARE(host.c().diagnostics().first().range, (TextRange {14, 5}));
        QTest::keyClick(&host.view(), Qt::Key_Period, Qt::ControlModifier);
        if (fixes) {
            // The caret ends behind the closing quote: the quoted name has seven characters, so 14
            // + 7 = 21.
            QCOMPARE(host.marked(), u"SELECT * FROM \"Users\"‸ WHERE 1"_s);
            QCOMPARE(host.textWrites, QStringList {u"SELECT * FROM \"Users\" WHERE 1"_s});
            QVERIFY(host.c().diagnostics().isEmpty());
            QCOMPARE(triggered.count(), 0);
        } else {
            QCOMPARE(host.view().text(), text);
            QCOMPARE(triggered.count(), 1);
        }
    }

    void completionKeys_data()
    {
        QTest::addColumn<int>("key");
        // In both selection columns -1 stands for the last item, whatever the length of the list.
        // Where the list closes, selectedAfter is not looked at.
        QTest::addColumn<int>("selectedBefore");
        QTest::addColumn<bool>("visibleAfter");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<QString>("textAfter");
        // "SELECT * FROM ord" lists orders, then order_items.
        const QString typed = u"SELECT * FROM ord"_s;
        QTest::newRow("Return accepts")
            << int(Qt::Key_Return) << 1 << false << 1 << u"SELECT * FROM order_items"_s;
        QTest::newRow("Tab accepts")
            << int(Qt::Key_Tab) << 0 << false << 0 << u"SELECT * FROM orders"_s;
        QTest::newRow("Escape hides") << int(Qt::Key_Escape) << 0 << false << 0 << typed;
        QTest::newRow("Down moves on") << int(Qt::Key_Down) << 0 << true << 1 << typed;
        QTest::newRow("Down from the last goes to the first")
            << int(Qt::Key_Down) << -1 << true << 0 << typed;
        QTest::newRow("Up from the first goes to the last")
            << int(Qt::Key_Up) << 0 << true << -1 << typed;
    }

    void completionKeys()
    {
        QFETCH(int, key);
        QFETCH(int, selectedBefore);
        QFETCH(bool, visibleAfter);
        QFETCH(int, selectedAfter);
        QFETCH(QString, textAfter);
        KeysHost host;
        QVERIFY(host.show());
        host.setMarked(u"SELECT * FROM ord‸"_s);
        host.c().openCompletion();
        QVERIFY(host.c().isCompletionVisible());
        const int count = int(host.c().completionItems().size());
        QVERIFY(count >= 2);
        QCOMPARE(host.labels().mid(0, 2), (QStringList {u"orders"_s, u"order_items"_s}));
        // With two items -1 becomes (-1 + 2) % 2 = 1. Adding count first matters, because in C++
        // -1 % 2 is -1, not 1.
        host.c().selectCompletion((selectedBefore + count) % count);
        QTest::keyClick(&host.view(), Qt::Key(key));
        QCOMPARE(host.c().isCompletionVisible(), visibleAfter);
        if (visibleAfter)
            QCOMPARE(host.c().completionSelected(), (selectedAfter + count) % count);
        QCOMPARE(host.view().text(), textAfter);
    }

    void listKeysReachTheTextWhileNoListShows()
    {
        KeysHost host;
        QVERIFY(host.show());
        host.setMarked(u"SELECT 1‸"_s);
        QTest::keyClick(&host.view(), Qt::Key_Return);
        QTest::keyClick(&host.view(), Qt::Key_Tab);
        QCOMPARE(host.view().text(), u"SELECT 1\n\t"_s);
        QTest::keyClick(&host.view(), Qt::Key_Up);
        QCOMPARE(host.view().text(), u"SELECT 1\n\t"_s);
        // The second line starts at 9, behind the eight characters of SELECT 1 and the line feed,
        // so a smaller location means that Up moved the caret to the first line.
        QVERIFY(host.view().selectedRange().location < 9);
    }

    void upRecallsHistoryInAnEmptyEditor_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("recalls");
        QTest::addColumn<QString>("after");
        QTest::newRow("an empty editor")
            << u""_s << int(Qt::NoModifier) << true << u"SELECT * FROM orders‸"_s;
        QTest::newRow("with Shift") << u""_s << int(Qt::ShiftModifier) << false << u"‸"_s;
        // With text present Up is an ordinary caret key: from 17, the end of the second line, to
        // column 8 of the first. With Shift the passage between them becomes the selection {8, 9}.
        QTest::newRow("a text") << u"SELECT 1\nSELECT 2‸"_s << int(Qt::NoModifier) << false
                                << u"SELECT 1‸\nSELECT 2"_s;
        QTest::newRow("a text, with Shift") << u"SELECT 1\nSELECT 2‸"_s << int(Qt::ShiftModifier)
                                            << false << u"SELECT 1[\nSELECT 2]"_s;
    }

    void upRecallsHistoryInAnEmptyEditor()
    {
        QFETCH(QString, before);
        QFETCH(int, modifiers);
        QFETCH(bool, recalls);
        QFETCH(QString, after);
        KeysHost host;
        QVERIFY(host.show());
        int recalled = 0;
        host.editor->setOnRecallHistory([&recalled] {
            ++recalled;
            return std::optional<QString>(u"SELECT * FROM orders"_s);
        });
        host.setMarked(before);
        QTest::keyClick(&host.view(), Qt::Key_Up, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(recalled, recalls ? 1 : 0);
        QCOMPARE(host.marked(), after);
        if (recalls) {
            // The recalled query goes in as an ordinary edit, reported once, with the caret behind
            // its 20 characters.
            QCOMPARE(host.textWrites, QStringList {u"SELECT * FROM orders"_s});
            QCOMPARE(host.editor->selection(), (TextRange {20, 0}));
        }
    }

    void anEmptyRecallLeavesTheEditorEmpty()
    {
        KeysHost host;
        QVERIFY(host.show());
        int recalled = 0;
        // An empty optional means there is nothing to recall: the editor asks once and then writes
        // nothing, not even an empty text.
        host.editor->setOnRecallHistory([&recalled] {
            ++recalled;
            return std::optional<QString>();
        });
        QTest::keyClick(&host.view(), Qt::Key_Up);
        QCOMPARE(recalled, 1);
        QCOMPARE(host.view().text(), QString());
        QVERIFY(host.textWrites.isEmpty());
    }

    void ctrlReturnRunsThroughTheHost_data()
    {
        QTest::addColumn<bool>("callback");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("actions");
        // In each row either the callback or the host's action gets the key, not both. The action
        // takes over when no callback is set or when the editor lacks the focus.
        QTest::newRow("the callback, with the list open")
            << true << true << int(Qt::Key_Return) << 1 << 0;
        QTest::newRow("keypad Enter") << true << true << int(Qt::Key_Enter) << 1 << 0;
        QTest::newRow("without a callback the host's action gets it")
            << false << true << int(Qt::Key_Return) << 0 << 1;
        QTest::newRow("focus elsewhere") << true << false << int(Qt::Key_Return) << 0 << 1;
    }

    void ctrlReturnRunsThroughTheHost()
    {
        QFETCH(bool, callback);
        QFETCH(bool, focused);
        QFETCH(int, key);
        QFETCH(int, runs);
        QFETCH(int, actions);
        KeysHost host;
        QVERIFY(host.show());
        QAction *action = host.hostAction(QKeySequence(Qt::CTRL | Qt::Key_Return));
        QSignalSpy triggered(action, &QAction::triggered);
        QList<TextRange> ranges;
        if (callback)
            host.editor->setOnRunStatement([&ranges](TextRange r) { ranges.append(r); });
        host.setMarked(u"SELECT * FROM ord‸"_s);
        host.c().openCompletion();
        QVERIFY(host.c().isCompletionVisible());
        if (!focused) {
            host.elsewhere->setFocus();
            QTRY_VERIFY(host.elsewhere->hasFocus());
        }
        // Qt marks the keypad's Enter with KeypadModifier, so the test sends it that way. The
        // host's action is bound to Return, a different key code.
        const Qt::KeyboardModifiers modifiers
            = key == Qt::Key_Enter ? Qt::ControlModifier | Qt::KeypadModifier : Qt::ControlModifier;
        QTest::keyClick(focused ? static_cast<QWidget *>(&host.view()) : host.elsewhere,
                        Qt::Key(key), modifiers);
        QCOMPARE(ranges.size(), runs);
        // The callback gets {0, 0} although the caret stands at 17, so the range is neither the
        // caret's position nor the word being completed.
        if (runs)
            QCOMPARE(ranges.first(), (TextRange {0, 0}));
        QCOMPARE(triggered.count(), actions);
        // Running never takes the highlighted item.
        QCOMPARE(host.view().text(), u"SELECT * FROM ord"_s);

        // A key sent to the editor itself while another control has the focus is not taken
        // either.
        if (!focused) {
            // With the action removed nothing else competes for the key, so an empty list of
            // ranges shows that the view itself declined it for lack of focus.
            host.window.removeAction(action);
            QTest::keyClick(&host.view(), Qt::Key(key), modifiers);
            QCOMPARE(ranges.size(), 0);
        }
    }

    void typing_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("composed");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("opens");
        // Inside a bare bracket or a literal the engine has nothing to offer, after FROM it has.
        QTest::newRow("( pairs and opens")
            << u"SELECT * FROM ‸"_s << u"("_s << false << u"SELECT * FROM (‸)"_s << true;
        QTest::newRow("[ pairs") << u"SELECT * FROM ‸"_s << u"["_s << false
                                 << u"SELECT * FROM [‸]"_s << true;
        QTest::newRow("{ pairs") << u"SELECT * FROM ‸"_s << u"{"_s << false
                                 << u"SELECT * FROM {‸}"_s << true;
        QTest::newRow("\" pairs") << u"SELECT * FROM ‸"_s << u"\""_s << false
                                  << u"SELECT * FROM \"‸\""_s << true;
        QTest::newRow("( in an empty editor") << u"‸"_s << u"("_s << false << u"(‸)"_s << false;
        // The character right of the caret decides: in front of a ) or a ' the same character
        // steps over it, while in front of x the ) is typed. A quote with nothing to step over
        // makes a pair instead.
        QTest::newRow(") steps over )") << u"(‸)"_s << u")"_s << false << u"()‸"_s << false;
        QTest::newRow(") elsewhere is typed") << u"(‸x"_s << u")"_s << false << u"()‸x"_s << false;
        QTest::newRow("' steps over '") << u"'abc‸'"_s << u"'"_s << false << u"'abc'‸"_s << false;
        QTest::newRow("' elsewhere pairs")
            << u"WHERE a = ‸"_s << u"'"_s << false << u"WHERE a = '‸'"_s << false;
        // The selection begins with the character typed, so it is not replaced: the caret moves
        // behind the ) to 3 and the selected b survives.
        QTest::newRow("a selection starting with ) keeps its text")
            << u"(a[) b]"_s << u")"_s << false << u"(a)‸ b"_s << false;
        // Here the selected x is replaced, not wrapped, and the caret lands inside the empty pair.
        QTest::newRow("( replaces a selection")
            << u"SELECT * FROM [x]"_s << u"("_s << false << u"SELECT * FROM (‸)"_s << true;
        QTest::newRow("a first letter opens") << u"‸"_s << u"s"_s << false << u"s‸"_s << true;
        // Whether a space opens the list depends on the word before it: FROM does, x1 two rows
        // down does not.
        QTest::newRow("a space after FROM opens")
            << u"SELECT * FROM‸"_s << u" "_s << false << u"SELECT * FROM ‸"_s << true;
        QTest::newRow("a space after x1 does not")
            << u"SELECT x1‸"_s << u" "_s << false << u"SELECT x1 ‸"_s << false;
        QTest::newRow("a comma does not")
            << u"SELECT a‸"_s << u","_s << false << u"SELECT a,‸"_s << false;
        QTest::newRow("a dot opens")
            << u"SELECT * FROM public‸"_s << u"."_s << false << u"SELECT * FROM public.‸"_s << true;
        QTest::newRow("a composed letter")
            << u"SELECT * FROM cr‸"_s << u"è"_s << true << u"SELECT * FROM crè‸"_s << true;
        QTest::newRow("a composed (")
            << u"SELECT * FROM ‸"_s << u"("_s << true << u"SELECT * FROM (‸)"_s << true;
        QTest::newRow("a composed ) steps over") << u"(‸)"_s << u")"_s << true << u"()‸"_s << false;
        QTest::newRow("a composed space after FROM")
            << u"SELECT * FROM‸"_s << u" "_s << true << u"SELECT * FROM ‸"_s << true;
        // Two characters committed together do not count as a typed bracket, so no ) is added.
        QTest::newRow("a composed word is inserted whole")
            << u"SELECT ‸"_s << u"(x"_s << true << u"SELECT (x‸"_s << true;
    }

    void typing()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(bool, composed);
        QFETCH(QString, after);
        QFETCH(bool, opens);
        KeysHost host;
        QVERIFY(host.show());
        host.setMarked(before);
        if (composed) {
            // The composition on show is replaced by what the input method commits.
            host.compose(u"e"_s);
            host.commit(typed);
        } else {
            QTest::keyClicks(&host.view(), typed);
        }
        QCOMPARE(host.marked(), after);
        QCOMPARE(host.editor->text(), test::parseMarkedText(after).text);
        QCOMPARE(host.c().isCompletionVisible(), opens);
        if (opens) {
            QCOMPARE(host.c().completionSelected(), 0);
            // Asked at the caret after the key, not before it.
            const TextRange word = host.c().completionReplaceRange();
            // For the s typed into an empty editor the caret is now at 1. A range worked out
            // before the key would end at 0 and fail the check.
            const qsizetype caret = test::parseMarkedText(after).selection.location;
            QVERIFY(word.location <= caret && caret <= word.end());
        }
    }

    void aPairIsOneEditAndOneUndo()
    {
        KeysHost host;
        QVERIFY(host.show());
        host.setMarked(u"SELECT ‸"_s);
        QTest::keyClick(&host.view(), '(');
        // Bracket and partner arrive as one edit; writing the ( first would show as an extra entry
        // in the log. One undo therefore removes both.
        QCOMPARE(host.textWrites, QStringList {u"SELECT ()"_s});
        host.view().undo();
        QCOMPARE(host.view().text(), u"SELECT "_s);
    }

    void anOpenListFollowsEachKeyAtOnce()
    {
        KeysHost host;
        QVERIFY(host.show());
        host.setMarked(u"SELECT * FROM or‸"_s);
        host.c().openCompletion();
        QCOMPARE(host.c().completionReplaceRange(), (TextRange {14, 2}));
        // The list is brought up to date inside the keystroke, at the caret after it.
        QTest::keyClick(&host.view(), 'd');
        // Compared with no QTRY around it, so a refresh left to the event loop would fail here.
        QCOMPARE(host.c().completionReplaceRange(), (TextRange {14, 3}));
        host.c().selectCompletion(1);
        QTest::keyClick(&host.view(), Qt::Key_Backspace);
        QVERIFY(host.c().isCompletionVisible());
        QCOMPARE(host.c().completionReplaceRange(), (TextRange {14, 2}));
        // Going back from ord to or works the list out anew but keeps the highlight at index 1.
        QCOMPARE(host.c().completionSelected(), 1);
        QTest::keyClick(&host.view(), Qt::Key_Delete);
        QCOMPARE(host.view().text(), u"SELECT * FROM or"_s);
        QTest::keyClicks(&host.view(), u"zz"_s);
        QVERIFY(!host.c().isCompletionVisible());

        // A character that opens nothing still refreshes an open list at the new caret.
        host.setMarked(u"SELECT * FROM or‸"_s);
        host.c().openCompletion();
        QTest::keyClick(&host.view(), ',');
        QCOMPARE(host.view().text(), u"SELECT * FROM or,"_s);
        // The test does not settle whether the list survives the comma. If it does, its range must
        // be the empty one behind the comma, as the text is now 17 characters long.
        if (host.c().isCompletionVisible())
            QCOMPARE(host.c().completionReplaceRange(), (TextRange {17, 0}));
    }

    void withoutACoordinatorOnlyTextKeysWork()
    {
        // Builds the view alone, without an SQLEditor around it, so there is no completion list to
        // open; comment toggling and bracket pairing must still work.
        QWidget window;
        auto *view = new SmartSQLTextView(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        view->setText(u"SELECT 1"_s);
        view->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 8);
        // Consumed, and nothing typed.
        QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(view->text(), u"SELECT 1"_s);
        QTest::keyClick(view, Qt::Key_Slash, Qt::ControlModifier);
        QCOMPARE(view->text(), u"-- SELECT 1"_s);
        // Moves to the end and drops any selection the comment toggle left, which the bracket
        // would otherwise replace. The line is 11 characters long, so the caret inside the new
        // pair is at 12.
        QTest::keyClick(view, Qt::Key_End);
        QTest::keyClick(view, '(');
        QCOMPARE(view->text(), u"-- SELECT 1()"_s);
        QCOMPARE(view->selectedRange(), (TextRange {12, 0}));
    }
};

VANTOREL_WIDGET_TEST_MAIN(EditorKeysTest)
#include "tst_ui_editor_keys.moc"
