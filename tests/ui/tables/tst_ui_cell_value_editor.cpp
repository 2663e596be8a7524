/*
 * Checks the editor for a single database value: which control it picks for a column type and
 * value, what it reports when the user edits, and how it passes focus and Tab on. The tests put an
 * editor in a real window, send it keys and clicks, and compare its value, its control kind and
 * the recorded valueEdited signals. The choice of control is made anew as the text changes, so
 * several tests follow one edit from one control to the next. Focus is shared through a group in
 * which a field is known by a number, and the group has to outlive the editor.
 */
#include "fixtures/TestSupport.h"
#include "ui/kit/JSONTextView.h"
#include "ui/kit/JSONTreeView.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitStyle.h"
#include "ui/tables/CellValueEditor.h"
#include "ui/tables/FocusGroup.h"
#include "ui/tables/SegmentedPicker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;
using Control = CellValueEditor::Control;
using EnumMap = QHash<QString, QStringList>;

// Makes the type usable as a test-data column, which Qt Test stores by metatype. The declaration
// has to stand at global scope, before its first use.
Q_DECLARE_METATYPE(ColumnInfo)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

ColumnInfo column(const QString &typeName, const QString &dataType = QString())
{
    ColumnInfo c;
    c.name = QStringLiteral("c");
    c.typeName = typeName;
    // Only a null argument falls back to the short name, so column("int4") gets "int4" twice,
    // while a varchar can carry "character varying(10)".
    c.dataType = dataType.isNull() ? typeName : dataType;
    c.typeSchema = QStringLiteral("public");
    c.typeKind = QStringLiteral("b");
    return c;
}

// Passing no list makes a column that knows it is an enum but not its labels, so the editor has to
// look them up in the map it is given.
ColumnInfo enumColumn(std::optional<QStringList> ownValues)
{
    ColumnInfo c = column(QStringLiteral("mood"));
    c.typeKind = QStringLiteral("e");
    c.enumValues = std::move(ownValues);
    return c;
}

// The key is the schema and the type name joined by a dot, which is just what enumColumn() sets:
// "public" and "mood".
const EnumMap kMoods {{QStringLiteral("public.mood"), {"sad", "ok", "happy"}}};

// A window holding the editor and one other field to move the focus to.
struct Host
{
    // The layout makes the editor a child of the window, so it is deleted with the host; that is
    // why the tests create editors with new and don't delete them. The default width of 900 is the
    // one the field widths in controlShapes are measured in.
    explicit Host(CellValueEditor *editor, int width = 900)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        other = new QLineEdit;
        layout->addWidget(other);
        layout->addStretch(1);
        window.resize(width, 500);
        window.show();
        window.activateWindow();
    }
    // Tests that move the focus or type need this, as Qt gives keyboard focus only within an
    // active window. For sizes and text, an exposed window is enough.
    bool active() { return QTest::qWaitForWindowActive(&window); }

    QWidget window;
    QLineEdit *other = nullptr;
};

// An empty result can mean that nothing was reported or that the last report was NULL. Comparing
// with a text fails in both cases.
std::optional<QString> lastEdit(const QSignalSpy &spy)
{
    return spy.isEmpty() ? std::nullopt : spy.last().at(0).value<std::optional<QString>>();
}

// Null when the focus target is absent or of another kind, as with a one-line field, so it also
// tells which control is in use.
QPlainTextEdit *textEditor(CellValueEditor &editor)
{
    return qobject_cast<QPlainTextEdit *>(editor.focusTarget());
}

// The editable text box on show: a multi-line editor or the raw JSON text, not the tree.
QPlainTextEdit *visibleTextEditor(CellValueEditor &editor)
{
    for (auto *text : editor.findChildren<QPlainTextEdit *>()) {
        // Visibility depends on the window too, so the host must be on show before this is asked.
        if (text->isVisible() && !qobject_cast<JSONTextView *>(text))
            return text;
    }
    return nullptr;
}

// Goes through key presses rather than clear(), so the control reports the change as it does for a
// user. The edit may make the editor swap its control, so ask for the focus target again
// afterwards.
void selectAllAndErase(QWidget *target)
{
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Backspace);
}

} // namespace

// Each method with a _data partner runs once for every row of it; the others run once.
class TestUiCellValueEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void nullPlaceholderForEveryKind_data();
    void nullPlaceholderForEveryKind();
    void controlShapes_data();
    void controlShapes();
    void binarySummary();
    void placeholderColoursFollowTheScheme();

    void jsonEditorFollowsTheText();
    void sameControlKeepsCaretAndFocus();
    void booleanReadsAndWrites_data();
    void booleanReadsAndWrites();
    void enumPickerWritesItsLabel();
    void clearingGivesEmptyText_data();
    void clearingGivesEmptyText();
    void outsideUpdatesDoNotEcho_data();
    void outsideUpdatesDoNotEcho();

    void tabGoesToTheAction_data();
    void tabGoesToTheAction();
    void tabStaysWithTheControlWithoutTheTie_data();
    void tabStaysWithTheControlWithoutTheTie();
    void openComboPopupKeepsItsKeys();
    void focusFollowsTheGroup();
    void focusTieSurvivesASwap();

    void largeValuesOpen();
};

void TestUiCellValueEditor::initTestCase()
{
    // The spies store signal arguments by metatype, so both optional types are registered before
    // the first spy is made. Qt Test runs this method ahead of all the others.
    qRegisterMetaType<std::optional<QString>>();
    qRegisterMetaType<std::optional<int>>();
}

void TestUiCellValueEditor::nullPlaceholderForEveryKind_data()
{
    QTest::addColumn<ColumnInfo>("column");
    QTest::newRow("text") << column("text");
    QTest::newRow("varchar(10)") << column("varchar", "character varying(10)");
    QTest::newRow("int4") << column("int4");
    QTest::newRow("uuid") << column("uuid");
    QTest::newRow("bool") << column("bool");
    QTest::newRow("bytea") << column("bytea");
    QTest::newRow("json") << column("json");
    // The two enum rows differ in where the labels come from. NULL has to win over both.
    QTest::newRow("enum, own labels") << enumColumn(QStringList {"a", "b"});
    QTest::newRow("enum, labels from the map") << enumColumn(std::nullopt);
}

void TestUiCellValueEditor::nullPlaceholderForEveryKind()
{
    QFETCH(ColumnInfo, column);
    FocusGroup group;
    int tabs = 0;
    // The id and the tab action are given although a NULL has no field to tie them to; the end of
    // the test shows that the id stays unused.
    auto *editor
        = new CellValueEditor(column, kMoods, std::nullopt, &group, 3, [&](bool) { ++tabs; });
    Host host(editor);
    QVERIFY(host.active());
    QCOMPARE(editor->controlKind(), Control::Null);
    const auto labels = editor->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0]->text(), QStringLiteral("NULL"));
    QVERIFY(labels[0]->font().italic());
    // Nothing in it can be edited or focused.
    QVERIFY(editor->findChildren<QLineEdit *>().isEmpty());
    QVERIFY(editor->findChildren<QPlainTextEdit *>().isEmpty());
    QVERIFY(editor->findChildren<QComboBox *>().isEmpty());
    QVERIFY(editor->findChildren<SegmentedPicker *>().isEmpty());
    // Asking for the id must not bring the focus into the editor, and the group knows no widget
    // for it, because a NULL editor enters none.
    group.setFocusedID(3);
    QVERIFY(!editor->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(group.widget(3), nullptr);
}

void TestUiCellValueEditor::controlShapes_data()
{
    QTest::addColumn<ColumnInfo>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("control");
    // A negative width stands for a field as wide as the editor itself.
    QTest::addColumn<int>("width"); // of the one-line field in a 900-wide window; 0: not one
    QTest::addColumn<int>("height"); // of the text box; 0: not one

    QTest::newRow("uuid") << column("uuid") << "0e3f" << int(Control::SingleLine) << 320 << 0;
    QTest::newRow("timestamptz") << column("timestamptz") << "2024-01-01 10:00:00+00"
                                 << int(Control::SingleLine) << 280 << 0;
    QTest::newRow("interval") << column("interval") << "1 day" << int(Control::SingleLine) << 220
                              << 0;
    QTest::newRow("varchar(20)") << column("varchar", "character varying(20)") << "ab"
                                 << int(Control::SingleLine) << 180 << 0;
    // The declared length sets the width: 20 characters get 180 pixels, 100 get 460, and a varchar
    // without a length fills the row.
    QTest::newRow("varchar(100)") << column("varchar", "character varying(100)") << "ab"
                                  << int(Control::SingleLine) << 460 << 0;
    QTest::newRow("varchar fills the row")
        << column("varchar", "character varying") << "ab" << int(Control::SingleLine) << -1 << 0;
    QTest::newRow("int8") << column("int8") << "42" << int(Control::Numeric) << 160 << 0;
    // The line feed alone turns a varchar into a text box. Its height is 18 for each line plus 8,
    // here 2 * 18 + 8 = 44.
    QTest::newRow("two short lines in varchar(10)")
        << column("varchar", "character varying(10)") << "ab\ncd" << int(Control::MultiLine) << 0
        << 44;
    // There is no line feed in this value, yet it gets five lines, or 98 pixels: length counts
    // towards the height as well.
    QTest::newRow("text of 400 characters")
        << column("text") << QString(400, 'x') << int(Control::MultiLine) << 0 << 5 * 18 + 8;
    // A bare number is valid JSON but neither an object nor an array, so it stays plain text. A
    // JSON column gives it three lines, 62 pixels, though it has only one.
    QTest::newRow("a bare number in json")
        << column("json") << "42" << int(Control::MultiLine) << 0 << 3 * 18 + 8;
    // Text that doesn't parse falls back to the same plain box as the bare number, so a half-typed
    // value can still be finished.
    QTest::newRow("an open brace in jsonb")
        << column("jsonb") << "{\"a\":" << int(Control::MultiLine) << 0 << 3 * 18 + 8;
    // The value decides, not the column: an array or object gets the JSON editor even in a text or
    // integer column.
    QTest::newRow("an array in a text column")
        << column("text") << "[1,2]" << int(Control::JSON) << 0 << 160;
    QTest::newRow("an object in an int4 column")
        << column("int4") << "{\"a\":1}" << int(Control::JSON) << 0 << 160;
    QTest::newRow("bool") << column("bool") << "t" << int(Control::Boolean) << 0 << 0;
    // The column has no labels of its own, so the picker has to get them from the map.
    QTest::newRow("enum") << enumColumn(std::nullopt) << "ok" << int(Control::EnumPicker) << 0 << 0;
}

void TestUiCellValueEditor::controlShapes()
{
    QFETCH(ColumnInfo, column);
    QFETCH(QString, value);
    QFETCH(int, control);
    QFETCH(int, width);
    QFETCH(int, height);
    // No group, id or action is passed: the choice of control must not depend on them.
    auto *editor = new CellValueEditor(column, kMoods, value);
    Host host(editor);
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    QCOMPARE(int(editor->controlKind()), control);

    if (width != 0) {
        auto *line = qobject_cast<QLineEdit *>(editor->focusTarget());
        QVERIFY(line);
        QCOMPARE(line->text(), value);
        QVERIFY(line->font().fixedPitch());
        // A narrow field sits at the left edge of the editor rather than in the middle of the row.
        QCOMPARE(line->mapTo(editor, QPoint(0, 0)).x(), 0); // left-aligned
        // For the row with -1 the expected width is the editor's own, whatever the layout made of
        // it.
        QCOMPARE(line->width(), width > 0 ? width : editor->width());
        // Numbers are the only one-line values set to the right.
        const bool right = line->alignment().testFlag(Qt::AlignRight);
        QCOMPARE(right, editor->controlKind() == Control::Numeric);
    }
    if (editor->controlKind() == Control::MultiLine) {
        QPlainTextEdit *text = textEditor(*editor);
        QVERIFY(text);
        QCOMPARE(text->toPlainText(), value);
        QVERIFY(text->font().fixedPitch());
        QCOMPARE(editor->control()->height(), height);
    }
    if (editor->controlKind() == Control::JSON) {
        auto *tree = editor->findChild<JSONTreeView *>();
        QVERIFY(tree);
        QCOMPARE(tree->raw(), value);
        // The fixed height belongs to the frame around the tree, not to the tree itself.
        QCOMPARE(tree->parentWidget()->height(), height);
        auto *picker = editor->findChild<SegmentedPicker *>();
        QCOMPARE(picker->button(0)->text(), QStringLiteral("Tree"));
        QCOMPARE(picker->button(1)->text(), QStringLiteral("Raw"));
        QCOMPARE(picker->currentIndex(), 0);
        // In tree mode there is nothing to type into, so the editor offers no target for the
        // focus.
        QCOMPARE(editor->focusTarget(), nullptr);
    }
}

void TestUiCellValueEditor::binarySummary()
{
    // Eight hex digits follow the \x prefix, and two make a byte, hence the 4 in the label.
    auto *editor = new CellValueEditor(column("bytea"), {}, QStringLiteral("\\xdeadbeef"));
    Host host(editor);
    QCOMPARE(editor->controlKind(), Control::Binary);
    auto *label = editor->findChild<QLabel *>();
    QCOMPARE(label->text(), QStringLiteral("binary (4 bytes)"));
    auto *copy = editor->findChild<QPushButton *>();
    QCOMPARE(copy->text(), QStringLiteral("Copy hex"));
    // The button is there but can't be used; its tooltip says why.
    QVERIFY(!copy->isEnabled());
    QCOMPARE(copy->toolTip(), QStringLiteral("Hex viewer coming later"));
    // Without a field the value takes no part in moving the focus, just like a NULL.
    QCOMPARE(editor->focusTarget(), nullptr);
}

void TestUiCellValueEditor::placeholderColoursFollowTheScheme()
{
    auto *nullEditor = new CellValueEditor(column("text"), {}, std::nullopt);
    auto *binaryEditor = new CellValueEditor(column("bytea"), {}, QStringLiteral("\\x00"));
    QWidget window;
    // The palette is set on the window and not on the application, so the labels get their colours
    // from what they inherit.
    window.setPalette(KitStyle::palette(KitStyle::Scheme::Light));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(nullEditor);
    layout->addWidget(binaryEditor);
    window.show();
    const auto colorOf = [](CellValueEditor *editor) {
        return editor->findChild<QLabel *>()->palette().color(QPalette::WindowText);
    };
    // The argument says whether the scheme is dark. NULL uses the fainter tertiary colour, the
    // binary summary the secondary one.
    QCOMPARE(colorOf(nullEditor), KitColors::tertiary(false));
    QCOMPARE(colorOf(binaryEditor), KitColors::secondary(false));
    // The same two editors stay alive through the change, so a colour fixed when they were made
    // would show up here.
    window.setPalette(KitStyle::palette(KitStyle::Scheme::Dark));
    QCOMPARE(colorOf(nullEditor), KitColors::tertiary(true));
    QCOMPARE(colorOf(binaryEditor), KitColors::secondary(true));
}

void TestUiCellValueEditor::jsonEditorFollowsTheText()
{
    FocusGroup group;
    // A text column is used on purpose: once its JSON is broken, it falls back to the ordinary
    // text box.
    auto *editor = new CellValueEditor(column("text"), {}, QStringLiteral("[1,2]"), &group, 0);
    QSignalSpy edits(editor, &CellValueEditor::valueEdited);
    QSignalSpy raw(editor, &CellValueEditor::jsonRawChanged);
    Host host(editor);
    QVERIFY(host.active());
    QCOMPARE(editor->controlKind(), Control::JSON);

    auto *picker = editor->findChild<SegmentedPicker *>();
    // Button 1 is "Raw". One click changes the mode and reports it once.
    QTest::mouseClick(picker->button(1), Qt::LeftButton);
    QVERIFY(editor->jsonRaw());
    QCOMPARE(raw.size(), 1);
    QPlainTextEdit *rawText = visibleTextEditor(*editor);
    QVERIFY(rawText);
    QCOMPARE(rawText->toPlainText(), QStringLiteral("[1,2]"));
    // It is enough that the tree isn't on show; whether it was deleted or only hidden is left
    // open.
    QVERIFY(editor->findChildren<JSONTreeView *>().isEmpty()
            || !editor->findChild<JSONTreeView *>()->isVisible());

    // Breaking the JSON moves the same text, caret and focus to the column's own editor.
    rawText->setFocus();
    QTextCursor cursor = rawText->textCursor();
    // Typing x here turns [1,2] into [1,x2], which no longer parses, and leaves the caret at 4.
    // The new editor must show the same text with the caret in the same place.
    cursor.setPosition(3); // after "[1,"
    rawText->setTextCursor(cursor);
    QTest::keyClick(rawText, Qt::Key_X);
    QCOMPARE(lastEdit(edits), std::optional<QString>("[1,x2]"));
    QCOMPARE(editor->controlKind(), Control::MultiLine);
    QPlainTextEdit *multi = textEditor(*editor);
    // The box has to be a new widget, and rawText is not to be used after this point, as the swap
    // may have dropped it.
    QVERIFY(multi && multi != rawText);
    QCOMPARE(multi->toPlainText(), QStringLiteral("[1,x2]"));
    QCOMPARE(multi->textCursor().position(), 4);
    // The focus may arrive a turn of the event loop later, so it is polled. The group has to hold
    // id 0 throughout, as though the user had never left the field.
    QTRY_VERIFY(multi->hasFocus());
    QCOMPARE(group.focusedID(), std::optional<int>(0));

    // Mending it again brings the JSON editor back in the mode it was left in.
    QTest::keyClick(multi, Qt::Key_Backspace);
    // Backspace at position 4 removes the x, which makes the text valid again and swaps the
    // control back.
    QCOMPARE(lastEdit(edits), std::optional<QString>("[1,2]"));
    QCOMPARE(editor->controlKind(), Control::JSON);
    // The raw mode chosen before the break is remembered, although a different control stood in
    // between.
    QVERIFY(editor->jsonRaw());
    QCOMPARE(editor->value(), std::optional<QString>("[1,2]"));
}

void TestUiCellValueEditor::sameControlKeepsCaretAndFocus()
{
    auto *editor = new CellValueEditor(column("text"), {}, QStringLiteral("ab"));
    Host host(editor);
    QVERIFY(host.active());
    QPlainTextEdit *text = textEditor(*editor);
    // One line of text still gets the height of two, 44 pixels, in a text column.
    QCOMPARE(editor->control()->height(), 2 * 18 + 8);
    text->setFocus();
    // Moved to the end first, so that the new lines follow "ab" instead of going in front of it.
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("cd"));
    QCOMPARE(editor->value(), std::optional<QString>("ab\n\ncd"));
    // Three lines now, in the very same editor.
    QCOMPARE(textEditor(*editor), text);
    // "ab", an empty line and "cd" make three lines, 62 pixels. The box grows where it stands, so
    // the user keeps typing in it.
    QTRY_COMPARE(editor->control()->height(), 3 * 18 + 8);
    QVERIFY(text->hasFocus());
    // Two letters, two line feeds and two letters put the caret at 6; an editor made anew on each
    // key would have lost it.
    QCOMPARE(text->textCursor().position(), 6);
}

// Only "t", "1" and "true" are shown as true, in either case. Other text, the empty one included,
// is shown as false.
void TestUiCellValueEditor::booleanReadsAndWrites_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("shownTrue");
    QTest::newRow("t") << "t" << true;
    QTest::newRow("T") << "T" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("TRUE") << "TRUE" << true;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("f") << "f" << false;
}

void TestUiCellValueEditor::booleanReadsAndWrites()
{
    QFETCH(QString, value);
    QFETCH(bool, shownTrue);
    auto *editor = new CellValueEditor(column("bool"), {}, value);
    QSignalSpy edits(editor, &CellValueEditor::valueEdited);
    Host host(editor);
    QCOMPARE(editor->controlKind(), Control::Boolean);
    auto *picker = qobject_cast<SegmentedPicker *>(editor->focusTarget());
    QVERIFY(picker);
    QCOMPARE(picker->button(0)->text(), QStringLiteral("true"));
    QCOMPARE(picker->button(1)->text(), QStringLiteral("false"));
    // Button 0 is true and button 1 false, so the index is the reverse of the number a boolean
    // would give.
    QCOMPARE(picker->currentIndex(), shownTrue ? 0 : 1);

    // Choosing what is shown already writes nothing; choosing the other writes its word.
    QTest::mouseClick(picker->button(shownTrue ? 0 : 1), Qt::LeftButton);
    // A value such as "yes" is shown as false, and clicking "false" leaves it as it was: looking
    // at a value must not rewrite it.
    QVERIFY(edits.isEmpty());
    QTest::mouseClick(picker->button(shownTrue ? 1 : 0), Qt::LeftButton);
    // The full word is written whatever spelling came in: starting from "t", the two clicks give
    // "false" and then "true", not "t".
    QCOMPARE(lastEdit(edits), std::optional<QString>(shownTrue ? "false" : "true"));
    QTest::mouseClick(picker->button(shownTrue ? 0 : 1), Qt::LeftButton);
    QCOMPARE(lastEdit(edits), std::optional<QString>(shownTrue ? "true" : "false"));
}

void TestUiCellValueEditor::enumPickerWritesItsLabel()
{
    // "grumpy" is none of the three labels in the map, as may happen when the labels are out of
    // step with the data.
    auto *editor = new CellValueEditor(enumColumn(std::nullopt), kMoods, QStringLiteral("grumpy"));
    QSignalSpy edits(editor, &CellValueEditor::valueEdited);
    Host host(editor);
    QVERIFY(host.active());
    auto *combo = qobject_cast<QComboBox *>(editor->focusTarget());
    QVERIFY(combo);
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(2), QStringLiteral("happy"));
    // A value outside the labels is shown, chooses no label and stays until a pick.
    QCOMPARE(combo->currentIndex(), -1);
    // The placeholder is how the combo shows a text that isn't among its items.
    QCOMPARE(combo->placeholderText(), QStringLiteral("grumpy"));
    QVERIFY(edits.isEmpty());
    QCOMPARE(editor->value(), std::optional<QString>("grumpy"));

    combo->setFocus();
    // From no choice at all, Down goes to the first label, and a second press to the next. Each
    // step is reported as an edit without the popup being opened.
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(lastEdit(edits), std::optional<QString>("sad"));
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(lastEdit(edits), std::optional<QString>("ok"));
    QCOMPARE(editor->value(), std::optional<QString>("ok"));

    // A value set from outside moves the same combo to its item; no new control is made.
    editor->setValue(QStringLiteral("happy"));
    QCOMPARE(combo->currentIndex(), 2);
    QCOMPARE(editor->focusTarget(), combo);
}

// The rows cover a control of each typed kind: one-line, numeric, and the text box for both a text
// and a JSON column.
void TestUiCellValueEditor::clearingGivesEmptyText_data()
{
    QTest::addColumn<ColumnInfo>("column");
    QTest::addColumn<QString>("value");
    QTest::newRow("one line") << column("varchar", "character varying(10)") << "abc";
    QTest::newRow("number") << column("int4") << "12";
    QTest::newRow("multi-line") << column("text") << "hello\nworld";
    QTest::newRow("json text") << column("json") << "42";
}

void TestUiCellValueEditor::clearingGivesEmptyText()
{
    QFETCH(ColumnInfo, column);
    QFETCH(QString, value);
    auto *editor = new CellValueEditor(column, {}, value);
    QSignalSpy edits(editor, &CellValueEditor::valueEdited);
    Host host(editor);
    QVERIFY(host.active());
    // Taken once and used only up to the erasing, since the editor may change its control as the
    // text does.
    QWidget *target = editor->focusTarget();
    target->setFocus();
    selectAllAndErase(target);
    const std::optional<QString> written = lastEdit(edits);
    // This comes first because an edit to NULL and no edit at all both read as an empty optional.
    // Clearing a field has to write an empty text, which the database treats as a value.
    QVERIFY(written.has_value());
    QCOMPARE(*written, QString());
    QCOMPARE(editor->value(), std::optional<QString>(QString()));
    // An empty text must not turn into the NULL placeholder, or the user couldn't go on typing.
    QVERIFY(editor->controlKind() != Control::Null);
}

void TestUiCellValueEditor::outsideUpdatesDoNotEcho_data()
{
    QTest::addColumn<ColumnInfo>("column");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("one line") << column("varchar") << "a"
                              << "b";
    QTest::newRow("number") << column("int4") << "1"
                            << "2";
    QTest::newRow("multi-line") << column("text") << "a\nb"
                                << "c\nd\ne";
    QTest::newRow("boolean") << column("bool") << "true"
                             << "false";
    QTest::newRow("enum") << enumColumn(QStringList {"x", "y"}) << "x"
                          << "y";
    // The fixed raw mode of the test makes this row show its JSON as text, which can then be
    // compared.
    QTest::newRow("raw JSON") << column("text") << "[1]"
                              << "{\"a\":2}";
    // Each step of this row needs a different control: text box, JSON editor, NULL label and text
    // box again.
    QTest::newRow("text to JSON and back") << column("text") << "plain"
                                           << "[1]";
}

// Values set from outside reach the controls, and none of them comes back as an edit.
void TestUiCellValueEditor::outsideUpdatesDoNotEcho()
{
    QFETCH(ColumnInfo, column);
    QFETCH(QString, first);
    QFETCH(QString, second);
    // The final argument starts the editor in raw mode. In tree mode there would be no text box to
    // read the JSON from.
    auto *editor = new CellValueEditor(column, {}, first, nullptr, std::nullopt, {}, true);
    QSignalSpy edits(editor, &CellValueEditor::valueEdited);
    Host host(editor);
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    // Reads what is on show in a line or text box. The boolean and enum controls have neither, so
    // they give nothing.
    const auto shownText = [editor]() -> std::optional<QString> {
        if (auto *line = qobject_cast<QLineEdit *>(editor->focusTarget()))
            return line->text();
        if (QPlainTextEdit *text = visibleTextEditor(*editor))
            return text->toPlainText();
        return std::nullopt;
    };
    const std::optional<QString> before = shownText();
    editor->setValue(second);
    // For boolean and enum rows nothing was read before, so this check is skipped, and they rest
    // on the value and the silent spy at the end.
    if (before)
        QCOMPARE(shownText(), std::optional<QString>(second));
    // Going through NULL takes the control away, so the first value must be shown by one built or
    // brought back for it.
    editor->setValue(std::nullopt);
    QCOMPARE(editor->controlKind(), Control::Null);
    editor->setValue(first);
    QCOMPARE(shownText(), before);
    QCOMPARE(editor->value(), std::optional<QString>(first));
    // One check at the end covers all three updates. An echo would make a mere refresh look like a
    // change by the user.
    QVERIFY(edits.isEmpty());
}

// A row for each control that takes the focus; a multi-line box matters most, since there Tab
// would otherwise type a character.
void TestUiCellValueEditor::tabGoesToTheAction_data()
{
    QTest::addColumn<ColumnInfo>("column");
    QTest::addColumn<QString>("value");
    QTest::newRow("one line") << column("varchar") << "abc";
    QTest::newRow("number") << column("int4") << "12";
    QTest::newRow("multi-line") << column("text") << "hello";
    QTest::newRow("enum") << enumColumn(QStringList {"a", "b"}) << "a";
    QTest::newRow("boolean") << column("bool") << "true";
}

void TestUiCellValueEditor::tabGoesToTheAction()
{
    QFETCH(ColumnInfo, column);
    QFETCH(QString, value);
    FocusGroup group;
    QList<bool> calls;
    auto *editor = new CellValueEditor(column, {}, value, &group, 1,
                                       [&](bool backwards) { calls << backwards; });
    Host host(editor);
    QVERIFY(host.active());
    // Focus is given through the group, so the tie from the id to the control is exercised before
    // any key is sent.
    group.setFocusedID(1);
    QWidget *target = editor->focusTarget();
    QTRY_VERIFY(target->hasFocus());

    QTest::keyClick(target, Qt::Key_Tab);
    // Qt usually delivers Shift+Tab as Backtab, but a plain Tab with Shift held has to count as
    // backwards too. The three keys give false, true, true.
    QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(calls, (QList<bool> {false, true, true}));
    // The key never reached the control: no tab typed, focus not moved by Qt.
    QCOMPARE(editor->value(), std::optional<QString>(value));
    // Where to go next is up to the action. This one only records the call, so the focus must
    // still be here.
    QVERIFY(target->hasFocus());
    QCOMPARE(group.focusedID(), std::optional<int>(1));
}

// Each row leaves out one of the three things that are needed: the id, the group or the action.
// One missing piece is enough to give Tab back to the control.
void TestUiCellValueEditor::tabStaysWithTheControlWithoutTheTie_data()
{
    QTest::addColumn<bool>("withGroup");
    QTest::addColumn<bool>("withID");
    QTest::addColumn<bool>("withAction");
    QTest::newRow("no focus id, an action") << true << false << true;
    QTest::newRow("no group, an id and an action") << false << true << true;
    QTest::newRow("a tie but no action") << true << true << false;
}

void TestUiCellValueEditor::tabStaysWithTheControlWithoutTheTie()
{
    QFETCH(bool, withGroup);
    QFETCH(bool, withID);
    QFETCH(bool, withAction);
    FocusGroup group;
    int calls = 0;
    // The empty action is a default-made TabAction, which the editor must tell apart from one that
    // can be called.
    auto *editor = new CellValueEditor(
        column("text"), {}, QStringLiteral("ab"), withGroup ? &group : nullptr,
        withID ? std::optional<int>(1) : std::nullopt,
        withAction ? CellValueEditor::TabAction([&](bool) { ++calls; })
                   : CellValueEditor::TabAction());
    Host host(editor);
    QVERIFY(host.active());
    QPlainTextEdit *text = textEditor(*editor);
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    // With no tie the text box handles the key itself and types a tab after "ab".
    QTest::keyClick(text, Qt::Key_Tab);
    QCOMPARE(calls, 0);
    QCOMPARE(editor->value(), std::optional<QString>("ab\t"));
}

void TestUiCellValueEditor::openComboPopupKeepsItsKeys()
{
    FocusGroup group;
    int calls = 0;
    auto *editor = new CellValueEditor(enumColumn(QStringList {"a", "b", "c"}), {},
                                       QStringLiteral("a"), &group, 1, [&](bool) { ++calls; });
    QSignalSpy edits(editor, &CellValueEditor::valueEdited);
    Host host(editor);
    QVERIFY(host.active());
    auto *combo = qobject_cast<QComboBox *>(editor->focusTarget());
    combo->setFocus();
    combo->showPopup();
    // The popup is a window of its own, reached through the list it holds; its visibility tells
    // whether the list is open.
    QWidget *popup = combo->view()->window();
    QTRY_VERIFY(popup->isVisible());
    // Keys go to the list, as they would for a user with the popup open. Down moves the mark from
    // "a" to "b".
    QTest::keyClick(combo->view(), Qt::Key_Down);
    // Tab must neither call the action nor lose the mark: Return still picks "b" after it.
    QTest::keyClick(combo->view(), Qt::Key_Tab);
    QCOMPARE(calls, 0);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(lastEdit(edits), std::optional<QString>("b"));
    // Closed again, the combo's Tab goes to the action once more.
    QTRY_VERIFY(combo->hasFocus());
    QCOMPARE(group.focusedID(), std::optional<int>(1));
    // One call in all, so the Tab inside the popup was not merely delayed.
    QTest::keyClick(combo, Qt::Key_Tab);
    QCOMPARE(calls, 1);
}

void TestUiCellValueEditor::focusFollowsTheGroup()
{
    FocusGroup group;
    QSignalSpy changes(&group, &FocusGroup::focusedIDChanged);
    // A varchar gives a one-line field and text a multi-line box, so both kinds of control answer
    // to the same group.
    auto *first = new CellValueEditor(column("varchar"), {}, QStringLiteral("a"), &group, 0);
    auto *second = new CellValueEditor(column("text"), {}, QStringLiteral("b"), &group, 1);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    auto *outside = new QLineEdit;
    layout->addWidget(outside);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Starts from a field the group doesn't know, so the moves that follow come from the group
    // alone.
    outside->setFocus();

    group.setFocusedID(1);
    // Setting the id moves the real focus, not just the number. The move is polled, as it may come
    // a little later.
    QTRY_VERIFY(second->focusTarget()->hasFocus());
    QCOMPARE(changes.last().at(0).value<std::optional<int>>(), std::optional<int>(1));
    group.setFocusedID(0);
    QTRY_VERIFY(first->focusTarget()->hasFocus());
    QCOMPARE(group.focusedID(), std::optional<int>(0));

    // Focus given by the user is told to the group, and leaving the fields empties it.
    second->focusTarget()->setFocus(Qt::MouseFocusReason);
    // Read without a wait: the group has to learn of the move while the focus event is being
    // handled.
    QCOMPARE(group.focusedID(), std::optional<int>(1));
    outside->setFocus(Qt::MouseFocusReason);
    // The plain field has no id, so the group must hold nothing rather than the last id it knew.
    QCOMPARE(group.focusedID(), std::nullopt);
    group.setFocusedID(1);
    QTRY_VERIFY(second->focusTarget()->hasFocus());
    // Works in this direction as well: clearing the id takes the focus away from the field that
    // had it.
    group.setFocusedID(std::nullopt);
    QVERIFY(!second->focusTarget()->hasFocus());

    // Setting the id it holds changes nothing and says nothing.
    changes.clear();
    group.setFocusedID(std::nullopt);
    QVERIFY(changes.isEmpty());
}

void TestUiCellValueEditor::focusTieSurvivesASwap()
{
    FocusGroup group;
    // The line feed puts this varchar in a text box. Once it is gone, the same column calls for a
    // one-line field.
    auto *editor = new CellValueEditor(column("varchar", "character varying(10)"), {},
                                       QStringLiteral("a\nb"), &group, 4);
    Host host(editor);
    QVERIFY(host.active());
    group.setFocusedID(4);
    QPlainTextEdit *text = textEditor(*editor);
    QTRY_VERIFY(text->hasFocus());
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(2); // after the line feed
    text->setTextCursor(cursor);
    // The caret stands at 2, so Backspace removes the line feed and leaves "ab" with the caret at
    // 1, the place the new field has to take over. The old box is not used beyond this key.
    QTest::keyClick(text, Qt::Key_Backspace);

    QCOMPARE(editor->value(), std::optional<QString>("ab"));
    QCOMPARE(editor->controlKind(), Control::SingleLine);
    auto *line = qobject_cast<QLineEdit *>(editor->focusTarget());
    QVERIFY(line);
    // The id now leads to the new field. Were the old entry kept, the group would point at a
    // control no longer in use.
    QCOMPARE(group.widget(4), line);
    QTRY_VERIFY(line->hasFocus());
    QCOMPARE(line->cursorPosition(), 1);
    QCOMPARE(group.focusedID(), std::optional<int>(4));
    // Leaving and coming back shows that the new field reports its focus and answers to the id, as
    // the first one did.
    host.other->setFocus(Qt::MouseFocusReason);
    QCOMPARE(group.focusedID(), std::nullopt);
    group.setFocusedID(4);
    QTRY_VERIFY(line->hasFocus());
}

void TestUiCellValueEditor::largeValuesOpen()
{
    // A megabyte of text: a sized multi-line editor holding all of it.
    const QString text(1 << 20, QLatin1Char('x'));
    {
        // The inner scope closes this window, and frees its document, before the next large value
        // is opened.
        auto *editor = new CellValueEditor(column("text"), {}, text);
        Host host(editor);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QCOMPARE(editor->controlKind(), Control::MultiLine);
        // The height stops at six lines, 116 pixels, however long the text is.
        QCOMPARE(editor->control()->height(), 6 * 18 + 8);
        // A document counts one character more than its text, for the end of its last paragraph.
        QCOMPARE(textEditor(*editor)->document()->characterCount() - 1, text.size());
        // Word-boundary wrapping of one unspaced megabyte takes Qt minutes.
        QCOMPARE(textEditor(*editor)->wordWrapMode(), QTextOption::WrapAnywhere);
    }
    // Past a megabyte a text field would hold the window for seconds: a summary stands in, the
    // value stays whole, and a shorter value brings the field back.
    const QString longer = text + QStringLiteral("\nend");
    for (const ColumnInfo &textColumn : {column("text"), column("varchar", "character varying(9)")}) {
        // The line feed and "end" add four characters to 1048576, which gives the 1048580 in the
        // label. Both column types take the same summary, though one prefers a single line.
        auto *editor = new CellValueEditor(textColumn, {}, longer);
        Host host(editor);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QCOMPARE(editor->controlKind(), Control::LargeText);
        QVERIFY(editor->findChildren<QPlainTextEdit *>().isEmpty());
        QVERIFY(editor->findChildren<QLineEdit *>().isEmpty());
        QCOMPARE(editor->findChild<QLabel *>()->text(),
                 QStringLiteral("Text of 1048580 characters, too long to show here"));
        // Only the display is cut down: saving the row must still write the full text.
        QCOMPARE(editor->value(), longer);
        QCOMPARE(editor->focusTarget(), nullptr);
        // The limit is looked at again for each new value, so the summary is no final state.
        editor->setValue(QStringLiteral("short"));
        QVERIFY(editor->controlKind() != Control::LargeText);
    }
    // Five megabytes of JSON: past the layout and colouring limit, so shown as it is, in one
    // colour, without holding the main thread.
    QString json = QStringLiteral("[");
    const QString item = QStringLiteral(R"({"key":"value","n":12345},)");
    // Each item has 26 characters, so it takes about 200,000 of them to pass 5,242,880.
    while (json.size() < 5 * 1024 * 1024)
        json += item;
    // Each item ends in a comma, so a last element is needed to make the array valid JSON.
    json += QStringLiteral("0]");
    auto *editor = new CellValueEditor(column("jsonb"), {}, json);
    Host host(editor);
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    QCOMPARE(editor->controlKind(), Control::JSON);
    auto *tree = editor->findChild<JSONTreeView *>();
    QCOMPARE(tree->raw(), json);
    // The colouring flag is waited on first, since a view still at work would also have no runs
    // yet. Only when it is down does an empty list mean that none were wanted.
    QTRY_VERIFY_WITH_TIMEOUT(!tree->textView()->isColoring(), 60000);
    QVERIFY(tree->textView()->appliedRuns().isEmpty());
    // The text is the source character for character, with no line breaks or indents put in for
    // reading.
    QCOMPARE(tree->textView()->shownText(), json);
}

VANTOREL_WIDGET_TEST_MAIN(TestUiCellValueEditor)
#include "tst_ui_cell_value_editor.moc"
