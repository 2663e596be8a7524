/*
 * Drives the SQL editor widget through its QScintilla view and checks what the host of such an
 * editor sees: text and selection bindings, underlines and tool tips, content height, chrome,
 * focus, completion and pictures. Most tests build a Host, which owns settings, schema store,
 * window and editor and hands each edit straight back. A test then types keys or sends raw
 * Scintilla messages, and reads styles, indicators and metrics back the same way. Ranges are in
 * UTF-16 units while Scintilla counts UTF-8 bytes, so positions pass through a conversion in Host
 * before they reach the view.
 */
#include "core/editor/FilledStore.h"
#include "fixtures/TestSupport.h"

#include "core/editor/SQLCompletionController.h"
#include "core/editor/StrictQuoting.h"
#include "core/platform/UserDefaults.h"
#include "ui/editor/EditorPositions.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SQLHighlighter.h"
#include "ui/editor/SmartSQLTextView.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitStyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;
using namespace Qt::StringLiterals;

// Declared as a metatype because the errors, red and yellow columns of decorations_data() hold
// such lists.
Q_DECLARE_METATYPE(QList<TextRange>)

namespace vantorel {

// QtTest finds this overload by argument-dependent lookup, which is why it sits in this namespace
// and not in the anonymous one below. A failed comparison then prints a range as {14, 5}.
char *toString(const TextRange &range)
{
    // QTest::toString() returns a newly allocated copy that the framework frees, so a pointer into
    // the temporary string must not be returned instead.
    return QTest::toString(u"{%1, %2}"_s.arg(range.location).arg(range.length));
}

} // namespace vantorel

namespace {

using Base = QsciScintillaBase;
// Settings key the editor watches: false takes the yellow underlines away and true brings them
// back, while the red ones stay.
const QString kStrictKey = u"sql.strictIdentifierQuoting"_s;

// Binds text and selection the way a composer does: every edit lands in the host's fields
// and is handed straight back to the editor, as a view update would.
struct Host
{
    // The order of these members matters. The settings file lies in dir, so dir is built first,
    // and the window is declared after defaults and store so that it is destroyed before them and
    // takes the editor along while both still exist.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(u"defaults.ini"_s)};
    std::unique_ptr<test::FilledStore> store = test::quotedUsersStore();
    QWidget window;
    // Owned by the window as its child, so nothing here deletes it.
    SQLEditor *editor = new SQLEditor(defaults, &window);
    QString text;
    // Stays empty until the editor first reports a selection, which keeps "never told" apart from
    // a caret at {0, 0}.
    std::optional<TextRange> selection;
    // One entry for each textEdited signal, so a test can tell a single report from a doubled one
    // even when the text is the same.
    QStringList textWrites;
    QList<double> heights;

    Host()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(editor);
        window.resize(480, 240);
        editor->setSchemaStore(store->get());
        // The hand-back runs inside the signal. It ends there because setText() with the text the
        // editor already holds emits nothing; if it did emit, this handler would call itself
        // without end.
        QObject::connect(editor, &SQLEditor::textEdited, editor, [this](const QString &t) {
            text = t;
            textWrites.append(t);
            editor->setText(text);
        });
        // The same round trip for the selection: handing back the range just reported must not
        // raise another report.
        QObject::connect(editor, &SQLEditor::selectionEdited, editor, [this](TextRange s) {
            selection = s;
            editor->setSelection(selection);
        });
        editor->setOnContentHeightChange([this](double h) { heights.append(h); });
    }

    SmartSQLTextView &view() { return *editor->textView(); }
    long send(unsigned int m, unsigned long w = 0, long l = 0)
    {
        return view().SendScintilla(m, w, l);
    }
    // Tests that type keys or hover over text call this first; several that only read text,
    // indicators or heights do without a visible window.
    void show()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // The field is written here because a text set by the host raises no textEdited to write it.
    // rangesOf() reads the field next to the view's positions, so the two must hold the same text.
    void setText(const QString &t)
    {
        text = t;
        editor->setText(t);
    }
    qsizetype bytePosition(qsizetype utf16) { return EditorPositions(view()).bytePosition(utf16); }
    // The UTF-16 offsets of the text that carry an indicator.
    QList<TextRange> rangesOf(int indicator)
    {
        EditorPositions positions(view());
        QList<TextRange> ranges;
        const qsizetype length = positions.utf16Length();
        for (qsizetype i = 0; i < length; ++i) {
            // The second half of a surrogate pair was already counted with the first, which adds a
            // width of 2.
            if (text.at(i).isLowSurrogate())
                continue;
            // Indicators are asked for by byte, so each UTF-16 offset is converted first.
            const long byte = long(positions.bytePosition(i));
            if (send(Base::SCI_INDICATORVALUEAT, indicator, byte) == 0)
                continue;
            const qsizetype width = text.at(i).isHighSurrogate() ? 2 : 1;
            // Neighbouring marked characters grow one range: six marked letters from offset 0 give
            // {0, 6}, and an emoji at 8 gives {8, 2}. Two marked ranges that touch therefore also
            // come back as one.
            if (!ranges.isEmpty() && ranges.last().end() == i)
                ranges.last().length += width;
            else
                ranges.append({i, width});
        }
        return ranges;
    }
    QList<TextRange> red() { return rangesOf(SQLEditor::kErrorIndicator); }
    QList<TextRange> yellow() { return rangesOf(SQLEditor::kDiagnosticIndicator); }
    int styleAt(qsizetype utf16)
    {
        return int(send(Base::SCI_GETSTYLEAT, long(bytePosition(utf16))));
    }
    // Height in pixels, including the extra ascent and descent set on the view, so it changes with
    // the chrome.
    double lineHeight() { return double(send(Base::SCI_TEXTHEIGHT, 0)); }
    // What a dwell over the UTF-16 offset shows as tool tip.
    QString dwellAt(qsizetype utf16)
    {
        QToolTip::hideText(); // fades out: wait until the last one is gone
        // On a timeout the returned text matches no expected value, so the comparison fails
        // visibly instead of reading a tip left over from the previous call.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return u"(a tool tip stays)"_s;
        const int byte = int(bytePosition(utf16));
        const int x = int(send(Base::SCI_POINTXFROMPOSITION, 0, byte));
        const int y = int(send(Base::SCI_POINTYFROMPOSITION, 0, byte));
        // Raises the view's dwell signal by hand rather than resting a mouse pointer. The tool tip
        // is read on the next line without waiting, so the handler has to show it within the
        // emission.
        Q_EMIT view().SCN_DWELLSTART(byte, x, y);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

// Scintilla packs a colour with red in the lowest byte, the reverse of the usual RGB order:
// 0x3b2b1b becomes red 0x1b, green 0x2b, blue 0x3b.
QColor fromScintilla(long bgr)
{
    return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff));
}

// Drops the alpha, since QColor equality compares it and fromScintilla() yields opaque colours; a
// translucent theme colour would otherwise never match.
QColor opaque(const QColor &c)
{
    return QColor(c.red(), c.green(), c.blue());
}

// Pending events are handled before the grab so that outstanding layout is done by then. The
// default directory is a string literal supplied by the build.
void savePicture(QWidget &widget, const QString &name)
{
    const QString dir = test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
    QCoreApplication::processEvents();
    widget.grab().save(dir + QLatin1Char('/') + name + u".png"_s);
}

} // namespace

// QtTest runs each private slot as a test, apart from init() and the slots ending in _data, which
// fill the rows for the test of the same name. Renaming one of such a pair without the other
// leaves its QFETCH calls without data.
class SQLEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so a test that stops at a failed check
    // while the dark scheme is on does not pass it to the next one.
    void init() { KitStyle::apply(*qApp, KitStyle::Scheme::Light); }

    // ---- bindings ----

    void typingEmitsTheTextOncePerEdit()
    {
        Host host;
        host.show();
        host.view().setFocus();
        QTest::keyClicks(&host.view(), u"select"_s);
        // Exactly one write per key: the text that Host hands back must not come out again as a
        // second edit.
        QCOMPARE(host.textWrites,
                 QStringList({u"s"_s, u"se"_s, u"sel"_s, u"sele"_s, u"selec"_s, u"select"_s}));
        QCOMPARE(host.text, u"select"_s);
        QCOMPARE(host.styleAt(0), int(SQLHighlighter::keywordStyle));
        QTest::keyClick(&host.view(), Qt::Key_Backspace);
        QCOMPARE(host.textWrites.last(), u"selec"_s);
        // Six letters and one Backspace.
        QCOMPARE(host.textWrites.size(), 7);
    }

    void aHostTextReplacesWithoutEchoAndIsHighlighted()
    {
        Host host;
        // The spy is attached before the text is set, so an echo from that first call would be
        // counted too.
        QSignalSpy edits(host.editor, &SQLEditor::textEdited);
        host.setText(u"SELECT 'x' FROM t"_s);
        QCOMPARE(host.view().text(), u"SELECT 'x' FROM t"_s);
        QCOMPARE(edits.count(), 0);
        QCOMPARE(host.styleAt(0), int(SQLHighlighter::keywordStyle));
        QCOMPARE(host.styleAt(7), int(SQLHighlighter::stringStyle));
        // The same text again leaves the editor alone: no re-set, no caret jump.
        host.send(Base::SCI_GOTOPOS, 4);
        host.setText(u"SELECT 'x' FROM t"_s);
        QCOMPARE(host.send(Base::SCI_GETCURRENTPOS), 4L);
        QCOMPARE(edits.count(), 0);
    }

    // A NUL in a host's text (from a model's answer, a stored query) is text like any other:
    // the view holds all of it, and an edit hands all of it back.
    void aHostTextWithNULsIsHeldWhole_data()
    {
        QTest::addColumn<QString>("text");
        const QChar nul(u'\0');
        QTest::newRow("inside") << u"SELECT 1"_s + nul + u"; DELETE FROM t"_s;
        QTest::newRow("first") << nul + u"SELECT 2"_s;
        QTest::newRow("last") << u"SELECT 'é'"_s + nul;
        QTest::newRow("several") << u"a"_s + nul + nul + u"\nb"_s + nul + u"😀"_s;
    }

    void aHostTextWithNULsIsHeldWhole()
    {
        QFETCH(QString, text);
        Host host;
        host.show();
        host.setText(text);
        QCOMPARE(host.view().documentText(), text);
        QCOMPARE(host.editor->text(), text);
        host.view().setFocus();
        host.send(Base::SCI_DOCUMENTEND);
        QTest::keyClick(&host.view(), Qt::Key_X);
        QCOMPARE(host.text, text + u"x"_s);
        QCOMPARE(host.view().documentText(), text + u"x"_s);
        // The line comment toggle works on, and gives back, the whole text too.
        host.send(Base::SCI_SELECTALL);
        QTest::keyClick(&host.view(), Qt::Key_Slash, Qt::ControlModifier);
        // The toggle may change the start of each line, so only the end of the last line is
        // compared: for the row "several" that is "b", a NUL, the emoji and the typed x. The NUL
        // count then shows that none was lost on the other lines.
        QVERIFY(host.text.endsWith(text.section(u'\n', -1) + u"x"_s));
        QCOMPARE(host.text.count(QChar(u'\0')), text.count(QChar(u'\0')));
    }

    void selectionBothWays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextRange>("range");
        QTest::newRow("ascii") << u"select 1"_s << TextRange {7, 1};
        // Offset 13 is the space after the closing quote. The two emoji take four UTF-16 units but
        // eight bytes, so the same place is byte 17, and an editor that mixed the units would
        // select the wrong text.
        QTest::newRow("after emoji") << u"select '😀😀' from t"_s << TextRange {13, 4};
        QTest::newRow("over an emoji") << u"select '😀😀' from t"_s << TextRange {8, 2};
        // CR and LF count as one unit each: the range runs from the 1 at offset 7 over both of
        // them and "from " to the end of the emoji at 17.
        QTest::newRow("across CRLF") << u"select 1\r\nfrom 😀\r\nwhere"_s << TextRange {7, 10};
        // A length of zero is a caret, here in front of the b.
        QTest::newRow("caret after CRLF") << u"a\r\nb"_s << TextRange {3, 0};
    }

    void selectionBothWays()
    {
        QFETCH(QString, text);
        QFETCH(TextRange, range);
        Host host;
        host.show();
        host.setText(text);
        QSignalSpy selections(host.editor, &SQLEditor::selectionEdited);
        // Host to editor: selected in bytes, no echo.
        host.editor->setSelection(range);
        const QString selected = range.in(text).toString();
        QCOMPARE(host.view().selectedText(), selected);
        QCOMPARE(long(host.send(Base::SCI_GETSELECTIONSTART)),
                 long(text.left(range.location).toUtf8().size()));
        // Gives a report that arrives late the chance to be counted before the check for none.
        QCoreApplication::processEvents();
        QCOMPARE(selections.count(), 0);
        // Editor to host: a selection made in the view comes back in UTF-16 units.
        host.send(Base::SCI_SETSEL, 0, 0);
        // The caret is moved away first, so that selecting the range again is a change the editor
        // has to report. The waiting comparison allows for a report that comes from the event
        // loop.
        QTRY_COMPARE(host.selection, std::optional<TextRange>(TextRange {0, 0}));
        host.send(Base::SCI_SETSEL, long(host.bytePosition(range.location)),
                  long(host.bytePosition(range.end())));
        QTRY_COMPARE(host.selection, std::optional<TextRange>(range));
        QCOMPARE(host.editor->selection(), range);
    }

    void anAbsentSelectionKeepsTheEditorsOwn()
    {
        Host host;
        host.show();
        host.setText(u"select a from b"_s);
        host.send(Base::SCI_SETSEL, 7, 8);
        QTRY_COMPARE(host.editor->selection(), (TextRange {7, 1}));
        // No value means the host has no say in the selection, so the editor neither clears it nor
        // moves the caret.
        host.editor->setSelection(std::nullopt);
        QCOMPARE(host.view().selectedText(), u"a"_s);
        QCOMPARE(host.editor->selection(), (TextRange {7, 1}));
    }

    void aRangeBeyondTheTextIsCutAndTold()
    {
        Host host;
        host.setText(u"select"_s);
        // The text has 6 units, so a range of 40 from offset 2 is cut to {2, 4}. The host is told
        // because the result differs from what it passed; a range that fits raises no report, as
        // selectionBothWays() checks.
        host.editor->setSelection(TextRange {2, 40});
        QCOMPARE(host.view().selectedText(), u"lect"_s);
        QCOMPARE(host.selection, std::optional<TextRange>(TextRange {2, 4}));
    }

    // ---- decorations ----

    void decorations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<TextRange>>("errors");
        QTest::addColumn<QList<TextRange>>("red");
        QTest::addColumn<QList<TextRange>>("yellow");
        // Whether hovering over the finding shows its message. It is false both where the lint
        // finds nothing and where an error range hides the finding.
        QTest::addColumn<bool>("toolTip");

        const QString flagged = u"SELECT * FROM users"_s;
        // "SELECT * FROM " is 14 units long, so the flagged name starts at 14.
        const TextRange users {14, 5};
        QTest::newRow("an error is red")
            << u"SELECT * FROM orders"_s << QList<TextRange> {{0, 6}} << QList<TextRange> {{0, 6}}
            << QList<TextRange> {} << false;
        QTest::newRow("a diagnostic is yellow with its message")
            << flagged << QList<TextRange> {} << QList<TextRange> {} << QList<TextRange> {users}
            << true;
        QTest::newRow("an error over the diagnostic wins")
            << flagged << QList<TextRange> {users} << QList<TextRange> {users}
            << QList<TextRange> {} << false;
        // The error covers 9 up to, but not including, 15 and so shares just one unit with the
        // name at 14. That is enough to drop the whole yellow underline, not merely the shared
        // part.
        QTest::newRow("an error touching part of it wins")
            << flagged << QList<TextRange> {{9, 6}} << QList<TextRange> {{9, 6}}
            << QList<TextRange> {} << false;
        // Ends are exclusive: {0, 14} stops right where the name begins, nothing is shared and
        // both underlines stay.
        QTest::newRow("an error ending where it starts leaves it")
            << flagged << QList<TextRange> {{0, 14}} << QList<TextRange> {{0, 14}}
            << QList<TextRange> {users} << true;
        // The text has 8 units, so 3 remain from offset 5.
        QTest::newRow("an error beyond the end is cut")
            << u"SELECT 1"_s << QList<TextRange> {{5, 100}} << QList<TextRange> {{5, 3}}
            << QList<TextRange> {} << false;
        // {8, 4} starts exactly at the end of the text, the boundary case: cutting leaves it
        // empty, and an empty range draws nothing.
        QTest::newRow("an error wholly beyond draws nothing")
            << u"SELECT 1"_s << QList<TextRange> {{50, 10}, {8, 4}} << QList<TextRange> {}
            << QList<TextRange> {} << false;
        // The emoji takes 8 and 9, the quote 10, CR and LF 11 and 12, and "FROM " 13 to 17, which
        // puts the name at 18.
        QTest::newRow("after emoji and CRLF")
            << u"SELECT '😀'\r\nFROM users"_s << QList<TextRange> {{8, 2}}
            << QList<TextRange> {{8, 2}} << QList<TextRange> {{18, 5}} << true;
    }

    void decorations()
    {
        QFETCH(QString, text);
        QFETCH(QList<TextRange>, errors);
        QFETCH(QList<TextRange>, red);
        QFETCH(QList<TextRange>, yellow);
        QFETCH(bool, toolTip);
        Host host;
        host.show();
        host.setText(text);
        host.editor->setErrorRanges(errors);
        QCOMPARE(host.red(), red);
        QCOMPARE(host.yellow(), yellow);
        // The lint is run here on the same text and store, so the tips are compared with its own
        // messages and a change of wording needs no change in the rows.
        const QList<SQLDiagnostic> found = checkStrictQuoting(text, host.store->store());
        // Without a finding the loop below would check nothing, so a row that expects a tool tip
        // must have at least one.
        QVERIFY(!found.isEmpty() || !toolTip);
        for (const SQLDiagnostic &diagnostic : found) {
            // The middle keeps clear of both ends of the range: {14, 5} is hovered at 16.
            const qsizetype middle = diagnostic.range.location + diagnostic.range.length / 2;
            QCOMPARE(host.dwellAt(middle), toolTip ? diagnostic.message : QString());
        }
        // Nowhere else is there a tool tip.
        QCOMPARE(host.dwellAt(2), QString());
    }

    void aShortenedTextCutsKeptRanges()
    {
        Host host;
        host.setText(u"SELECT * FROM users WHERE id = 1"_s);
        // The range ends with the text, at 32. The errors are not set again below, so the editor
        // has to cut the ranges it keeps whenever the text changes: at 25 units {20, 5} is left,
        // at 6 units nothing.
        host.editor->setErrorRanges({{20, 12}});
        host.setText(u"SELECT * FROM users WHERE"_s);
        QCOMPARE(host.red(), (QList<TextRange> {{20, 5}}));
        QCOMPARE(host.yellow(), (QList<TextRange> {{14, 5}}));
        host.setText(u"SELECT"_s);
        QCOMPARE(host.red(), QList<TextRange> {});
        QCOMPARE(host.yellow(), QList<TextRange> {});
    }

    void aTypedDiagnosticShowsAtOnce()
    {
        Host host;
        host.show();
        // One letter short of the stored relation's name, so there is nothing to flag until the
        // last key completes it.
        host.setText(u"SELECT * FROM user"_s);
        QCOMPARE(host.yellow(), QList<TextRange> {});
        host.view().setFocus();
        host.send(Base::SCI_DOCUMENTEND);
        QTest::keyClick(&host.view(), Qt::Key_S);
        QCOMPARE(host.text, u"SELECT * FROM users"_s);
        // Compared without waiting: for a short text the lint has to be done by the time the key
        // has been handled.
        QCOMPARE(host.yellow(), (QList<TextRange> {{14, 5}}));
    }

    void thePreferenceIsFollowedLive()
    {
        Host host;
        host.setText(u"SELECT * FROM users"_s);
        host.editor->setErrorRanges({{0, 6}});
        QCOMPARE(host.yellow(), (QList<TextRange> {{14, 5}}));
        // The checks that follow do not wait either, so the change must reach the underlines
        // within setValue().
        host.defaults.setValue(kStrictKey, false);
        QCOMPARE(host.yellow(), QList<TextRange> {});
        QCOMPARE(host.red(), (QList<TextRange> {{0, 6}}));
        host.defaults.setValue(kStrictKey, true);
        QCOMPARE(host.yellow(), (QList<TextRange> {{14, 5}}));
    }

    void aStoredOffPreferenceHoldsFromTheStart()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
        // Stored before the editor exists, so this covers the value read at the start and not the
        // notice of a change. Host would not do, as it builds its editor in its constructor.
        defaults.setValue(kStrictKey, false);
        const auto store = test::quotedUsersStore();
        SQLEditor editor(defaults);
        editor.setSchemaStore(store->get());
        editor.setText(u"SELECT * FROM users"_s);
        QVERIFY(editor.coordinator().diagnostics().isEmpty());
    }

    void aPaletteSwitchKeepsEveryUnderline()
    {
        Host host;
        host.show();
        host.setText(u"SELECT * FROM users"_s);
        host.editor->setErrorRanges({{0, 6}});
        KitStyle::apply(*qApp, KitStyle::Scheme::Dark);
        const auto keyword = [&] {
            return fromScintilla(host.send(Base::SCI_STYLEGETFORE, SQLHighlighter::keywordStyle));
        };
        // The new colours may come through the event loop, so the keyword colour is awaited first.
        // The checks after it would otherwise look at underlines that the switch had not touched
        // yet.
        QTRY_COMPARE(keyword(), opaque(SQLHighlighter::Theme::forDark(true).keyword));
        QCOMPARE(host.red(), (QList<TextRange> {{0, 6}}));
        QCOMPARE(host.yellow(), (QList<TextRange> {{14, 5}}));
        QCOMPARE(fromScintilla(host.send(Base::SCI_INDICGETFORE, SQLEditor::kErrorIndicator)),
                 opaque(KitColors::systemRed(true)));
        QCOMPARE(fromScintilla(host.send(Base::SCI_INDICGETFORE, SQLEditor::kDiagnosticIndicator)),
                 opaque(KitColors::systemYellow(true)));
        QCOMPARE(host.send(Base::SCI_INDICGETSTYLE, SQLEditor::kErrorIndicator),
                 long(Base::INDIC_DOTS));
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
        QTRY_COMPARE(keyword(), opaque(SQLHighlighter::Theme::forDark(false).keyword));
        QCOMPARE(host.red(), (QList<TextRange> {{0, 6}}));
    }

    void aHostBaseColourIsPaintedAndKeptHighlighted()
    {
        Host host;
        host.show();
        host.setText(u"SELECT 1"_s);
        const auto background = [&](int style) {
            return fromScintilla(host.send(Base::SCI_STYLEGETBACK, style));
        };
        // A dark surface under the light scheme, so the two cannot be confused in the checks
        // below.
        const QColor surface(0x2b, 0x2b, 0x2b);
        QPalette palette = host.editor->palette();
        palette.setColor(QPalette::Base, surface);
        host.editor->setPalette(palette);
        QTRY_COMPARE(background(SQLHighlighter::keywordStyle), surface);
        QCOMPARE(background(Base::STYLE_DEFAULT), surface);
        const auto keyword
            = fromScintilla(host.send(Base::SCI_STYLEGETFORE, SQLHighlighter::keywordStyle));
        // The token colours still come from the light theme: they follow the scheme, not the base
        // colour the host painted.
        QCOMPARE(keyword, opaque(SQLHighlighter::Theme::forDark(false).keyword));
    }

    void relationsLoadedLaterAreLinted()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
        // Starts with an empty top level, so the lint knows no relation to hold the name against.
        test::FilledStore store {SchemaTopLevel {}};
        SQLEditor editor(defaults);
        editor.setSchemaStore(store.get());
        editor.setText(u"SELECT * FROM users"_s);
        QVERIFY(editor.coordinator().diagnostics().isEmpty());
        SchemaTopLevel top;
        top.schemas = Loaded<QList<SchemaInfo>>::loaded({{1, u"public"_s, {}}});
        top.relations
            = Loaded<QList<RelationInfo>>::loaded({test::relationInfo(1, u"public"_s, u"Users"_s)});
        store.provider().setTopLevel(top);
        // The provider's new answer counts once the store is refreshed. The text is not set again,
        // so the editor has to lint anew because the store changed.
        store.refresh();
        QCOMPARE(editor.coordinator().drawnDiagnostics().size(), qsizetype(1));
    }

    // ---- content height ----

    void contentHeight_data()
    {
        QTest::addColumn<QString>("text");
        // Lines as the editor counts them: an empty text has one, and a final line break opens
        // another, so "a" followed by two CR LF pairs has three.
        QTest::addColumn<int>("lines");
        QTest::newRow("empty") << u""_s << 1;
        QTest::newRow("one line") << u"select 1"_s << 1;
        QTest::newRow("final line feed") << u"a\n"_s << 2;
        QTest::newRow("two lines") << u"a\nb"_s << 2;
        QTest::newRow("CRLF and an empty last line") << u"a\r\n\r\n"_s << 3;
    }

    void contentHeight()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        Host host;
        host.setText(text);
        QVERIFY(!host.heights.isEmpty());
        // Three lines, for example, are three line heights plus the padding, which is added once
        // and not per line.
        QCOMPARE(host.heights.last(), lines * host.lineHeight() + SQLEditor::kHeightPadding);
    }

    void onlyANewLineCountIsReported()
    {
        Host host;
        host.show();
        host.setText(u"select"_s);
        QCoreApplication::processEvents();
        // A copy of the whole list, so that even a repeated report of an unchanged height would
        // make the comparison fail.
        const QList<double> before = host.heights;
        host.view().setFocus();
        host.send(Base::SCI_DOCUMENTEND);
        QTest::keyClicks(&host.view(), u" 1"_s);
        QCoreApplication::processEvents();
        QCOMPARE(host.heights, before);
        QTest::keyClick(&host.view(), Qt::Key_Return);
        QCOMPARE(host.heights.last(), 2 * host.lineHeight() + SQLEditor::kHeightPadding);
    }

    void narrowingUntilALineWrapsReportsAgain()
    {
        Host host;
        host.window.resize(800, 200);
        host.show();
        host.setText(u"select alpha, beta, gamma, delta from somewhere where x = 1"_s);
        // The height while the text fits on a single line; the window is narrowed until it wraps
        // and widened again to get back here.
        const double one = host.lineHeight() + SQLEditor::kHeightPadding;
        QTRY_COMPARE(host.heights.last(), one);
        host.window.resize(160, 200);
        // Wrapped lines count towards the height although the text holds no line break.
        QTRY_VERIFY(host.heights.last() > 2 * host.lineHeight());
        host.window.resize(800, 200);
        QTRY_COMPARE(host.heights.last(), one);
    }

    // ---- look and focus ----

    void minimalChrome()
    {
        Host host;
        host.setText(u"select 1"_s);
        // Read before the switch, because minimal chrome takes away the extra line spacing that
        // this height includes.
        const double full = host.lineHeight();
        QVERIFY(host.send(Base::SCI_GETMARGINWIDTHN, 0) > 0);
        QCOMPARE(host.send(Base::SCI_GETCARETLINEVISIBLE), 1L);
        const long extra
            = host.send(Base::SCI_GETEXTRAASCENT) + host.send(Base::SCI_GETEXTRADESCENT);
        host.editor->setMinimalChrome(true);
        QCOMPARE(host.send(Base::SCI_GETMARGINWIDTHN, 0), 0L);
        QCOMPARE(host.send(Base::SCI_GETCARETLINEVISIBLE), 0L);
        QCOMPARE(host.send(Base::SCI_GETEXTRAASCENT) + host.send(Base::SCI_GETEXTRADESCENT), 0L);
        const double plain = host.lineHeight();
        // 1.2 of the plain line, to the pixel.
        QCOMPARE(long(full - plain), extra);
        // With a plain line of 16 pixels, a fifth is 3.2 and rounds to 3, so the full line is 19
        // high.
        QCOMPARE(long(qRound(plain * 0.2)), extra);
        // The new line height is reported although the line count stayed.
        QCOMPARE(host.heights.last(), plain + SQLEditor::kHeightPadding);
    }

    // The line-number margin holds the largest line number whole: four digits at least,
    // wider from line 10000 on, and narrower again when the text shrinks.
    void theGutterHoldsTheLargestLineNumber_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("widest");
        // The expected margin is as wide as this string in the line-number style: nines for the
        // digits, and the underscore for one more character of room.
        QTest::newRow("one line") << 1 << QByteArray("_9999");
        QTest::newRow("9999 lines") << 9999 << QByteArray("_9999");
        QTest::newRow("five digits") << 12345 << QByteArray("_99999");
        QTest::newRow("six digits") << 123456 << QByteArray("_999999");
    }

    void theGutterHoldsTheLargestLineNumber()
    {
        QFETCH(int, lines);
        QFETCH(QByteArray, widest);
        Host host;
        // One line break fewer than lines, as the last line has none.
        host.setText(QStringLiteral("select 1\n").repeated(lines - 1) + u"select 1"_s);
        QCOMPARE(host.view().lines(), lines);
        const long needed
            = host.send(Base::SCI_TEXTWIDTH, Base::STYLE_LINENUMBER, long(widest.constData()));
        QCOMPARE(host.send(Base::SCI_GETMARGINWIDTHN, 0), needed);
        host.setText(u"select 1"_s);
        QCOMPARE(host.send(Base::SCI_GETMARGINWIDTHN, 0),
                 host.send(Base::SCI_TEXTWIDTH, Base::STYLE_LINENUMBER, long("_9999")));
    }

    void theSetUpLeavesQScintillasHelpersOff()
    {
        Host host;
        QCOMPARE(host.view().autoCompletionSource(), QsciScintilla::AcsNone);
        QCOMPARE(host.view().braceMatching(), QsciScintilla::NoBraceMatch);
        QVERIFY(!host.view().autoIndent());
        QCOMPARE(host.send(Base::SCI_GETWRAPMODE), long(Base::SC_WRAP_WORD));
        QCOMPARE(host.send(Base::SCI_GETCODEPAGE), long(Base::SC_CP_UTF8));
        QCOMPARE(host.send(Base::SCI_GETHSCROLLBAR), 0L);
        QCOMPARE(fromScintilla(host.send(Base::SCI_STYLEGETFORE, Base::STYLE_LINENUMBER)),
                 opaque(KitColors::secondary(false)));
        // Scintilla lays out every inserted line at once while annotations show.
        QCOMPARE(host.send(Base::SCI_ANNOTATIONGETVISIBLE), long(Base::ANNOTATION_HIDDEN));
        // Wrapping would keep the layout of every line of a long script.
        QCOMPARE(host.send(Base::SCI_GETLAYOUTCACHE), long(Base::SC_CACHE_PAGE));
    }

    // Characters that reorder text are drawn as named marks, so the statement read is the one
    // run; the text itself keeps them.
    void bidiControlsShowAsMarks()
    {
        Host host;
        // Offsets used further down: the quote is at 7, the a at 8, the first control at 9 and the
        // b at 10.
        const QString sql = QString::fromUtf8(
            "select 'a\u202Eb\u2067c' -- \u202A\u202B\u202C\u202D\u2066\u2068\u2069");
        host.setText(sql);
        const QStringList marks {"LRE", "RLE", "PDF", "LRO", "RLO", "LRI", "RLI", "FSI", "PDI"};
        const char32_t first[] = {0x202a, 0x2066};
        for (int i = 0; i < marks.size(); ++i) {
            // The marks are listed in code point order over two separate blocks: the first five
            // count up from U+202A, the other four from U+2066. Index 6, for example, is U+2067,
            // shown as RLI.
            const char32_t character = i < 5 ? first[0] + i : first[1] + (i - 5);
            const QByteArray encoded = QString::fromUcs4(&character, 1).toUtf8();
            char shown[16] = {};
            host.view().SendScintilla(Base::SCI_GETREPRESENTATION, encoded.constData(), shown);
            QCOMPARE(QString::fromLatin1(shown), marks.at(i));
        }
        QCOMPARE(host.view().text(), sql);
        // The mark takes room on the line, where the bare character would take none.
        host.show();
        // Offsets 9 and 10 enclose the first control, so the difference of their x positions is
        // the width drawn for its mark.
        const long before = host.send(Base::SCI_POINTXFROMPOSITION, 0, long(host.bytePosition(9)));
        const long after = host.send(Base::SCI_POINTXFROMPOSITION, 0, long(host.bytePosition(10)));
        QVERIFY2(after - before > 8, qPrintable(QStringLiteral("%1 → %2").arg(before).arg(after)));
    }

    void autoFocusAndFocusTicks()
    {
        QWidget window;
        auto *field = new QLineEdit(&window);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
        auto *editor = new SQLEditor(defaults, &window);
        // Set before the window is shown. The line edit asks for the focus too, so the editor ends
        // up with it only if its auto focus wins.
        editor->setAutoFocus(true);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(editor);
        field->setFocus();
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(editor->textView()->hasFocus());

        field->setFocus();
        QVERIFY(field->hasFocus());
        // A tick asks for the focus by differing from the last one; its value means nothing else.
        // Repeating 1 below therefore leaves the focus in the line edit, and 2 moves it again.
        editor->setFocusTick(1);
        QTRY_VERIFY(editor->textView()->hasFocus());
        field->setFocus();
        editor->setFocusTick(1);
        // Lets a focus request that was wrongly queued take effect before the check that there was
        // none.
        QCoreApplication::processEvents();
        QVERIFY(field->hasFocus());
        editor->setFocusTick(2);
        QTRY_VERIFY(editor->textView()->hasFocus());
    }

    // ---- completion controller ----

    void theControllerTellsOnlyChanges()
    {
        SQLCompletionController controller;
        QSignalSpy items(&controller, &SQLCompletionController::itemsChanged);
        QSignalSpy selected(&controller, &SQLCompletionController::selectedIndexChanged);
        const QList<SQLCompletionItem> list {{u"SELECT"_s, u"SELECT "_s}};
        controller.setItems(list);
        controller.setItems(list);
        controller.setSelectedIndex(0);
        // The list holds a single item, yet 3 is kept as given: the controller does not cut the
        // index to the list. Setting 0 before and 3 again afterwards changes nothing, which leaves
        // one signal in all.
        controller.setSelectedIndex(3);
        controller.setSelectedIndex(3);
        QCOMPARE(items.count(), 1);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(controller.selectedIndex(), 3);
    }

    void anAdoptedControllerAcceptsThroughTheEditor()
    {
        // Declared outside the inner block so that it outlives the editor, as the last call of
        // this test needs.
        SQLCompletionController controller;
        {
            Host host;
            host.editor->setCompletionController(&controller);
            // Adopting the controller is what gives it the accept function; calling that with an
            // index hands the index to the editor's coordinator.
            QVERIFY(controller.accept());
            controller.accept()(2);
            QCOMPARE(host.editor->coordinator().completionSelected(), 2);
            // Dropped by the host, it keeps its accept function.
            host.editor->setCompletionController(nullptr);
            QVERIFY(!host.editor->coordinator().inlineController());
            QVERIFY(controller.accept());
        }
        controller.accept()(1); // the editor is gone: nothing happens
    }

    // ---- gallery ----

    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("minimal");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("light minimal") << false << true;
        QTest::newRow("dark minimal") << true << true;
    }

    void gallery()
    {
        QFETCH(bool, dark);
        QFETCH(bool, minimal);
        KitStyle::apply(*qApp, dark ? KitStyle::Scheme::Dark : KitStyle::Scheme::Light);
        Host host;
        host.window.resize(520, 150);
        host.editor->setMinimalChrome(minimal);
        host.show();
        // One picture with a comment, a string beyond ASCII, a parameter and a number, and with
        // the unquoted users to draw the yellow underline.
        host.setText(u"-- active customers\nSELECT id, name, 'naïve 😀'\nFROM users\n"
                     "WHERE id = $1 AND total > 10.5\nORDER BY nmae"_s);
        // The misspelt column name is looked up, not counted, so the red underline stays on it
        // when the sample text is edited.
        host.editor->setErrorRanges({{host.text.indexOf(u"nmae"_s), 4}});
        host.editor->setSelection(TextRange {host.text.indexOf(u"FROM"_s), 0});
        QTest::qWait(50); // let the first paint wrap and draw
        savePicture(host.window,
                    u"sql_editor_%1%2"_s.arg(dark ? u"dark"_s : u"light"_s,
                                             minimal ? u"_minimal"_s : u""_s));
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
    }
};

// Supplies main(). The test class is declared in this source file, so the moc output has to be
// included after it for its slots to be known.
VANTOREL_WIDGET_TEST_MAIN(SQLEditorTest)
#include "tst_ui_sql_editor.moc"
