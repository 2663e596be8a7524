#include "core/editor/FilledStore.h"
#include "fixtures/TestSupport.h"

#include "core/editor/SQLTokenizer.h"
#include "core/editor/StrictQuoting.h"
#include "core/platform/UserDefaults.h"
#include "ui/editor/EditorAccessibility.h"
#include "ui/editor/EditorIndicators.h"
#include "ui/editor/EditorPositions.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SQLHighlighter.h"
#include "ui/editor/SQLLineHighlighter.h"
#include "ui/editor/SmartSQLTextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace Qt::StringLiterals;
using Base = QsciScintillaBase;
using EditorIndicators::ByteRun;

namespace {

// Lines of every shape the colouring must carry across lines: open quotes, names and
// comments, nested comments, dollar bodies, text beyond ASCII and astral characters outside
// strings, and the three kinds of line break.
const QStringList kPieces = {
    u"SELECT id, \"Näme\" FROM users WHERE city = 'Zürich';\n"_s,
    u"UPDATE items SET note = '日本 😀' WHERE id = 1;\r\n"_s,
    u"-- a comment FROM users\n"_s,
    u"/* one /* nested\n still */ open\n */ SELECT 2;\n"_s,
    u"CREATE FUNCTION f() RETURNS int AS $body$\n  SELECT 'x';\n$body$ LANGUAGE sql;\n"_s,
    u"SELECT $$ two\nlines $$, 😀x, $1 + :name::int\n"_s,
    u"SELECT 'it''s\nstill a string' FROM users\r"_s,
    u"INSERT INTO users VALUES (1.5e-3, 'a')\n"_s,
    u"SELECT \"open name\n"_s,
    u"/* never closed\n"_s,
    u"'"_s,
};

// Bits typed or pasted in: most open or close something that spans lines.
const QStringList kInserts = {
    u"'"_s,  u"\""_s, u"/*"_s,   u"*/"_s,         u"$$"_s,         u"$body$"_s,
    u"--"_s, u"\n"_s, u"\r\n"_s, u"\r"_s,         u"x"_s,          u" FROM users "_s,
    u"é"_s,  u"😀"_s,  u"日本"_s, u"; SELECT 1"_s, u"a\n'b\n/*c"_s,
};

// Single keys typed at the caret; Return types a line break.
const QStringList kTyped = {u"'"_s, u"\""_s, u"("_s, u")"_s, u"x"_s, u"é"_s,
                            u"/"_s, u"*"_s,  u"$"_s, u"-"_s, u" "_s, u"\n"_s};

QString randomScript(QRandomGenerator &random)
{
    QString script;
    for (int i = 0; i < 40; ++i)
        script += kPieces[random.bounded(kPieces.size())];
    return script;
}

// UTF-8 offsets of every UTF-16 offset; one inside a surrogate pair is its character's start.
QList<long> byteOffsets(const QString &text)
{
    QList<long> offsets(text.size() + 1, 0);
    long byte = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        offsets[i] = byte;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            offsets[++i] = byte;
            byte += 4;
        } else {
            byte += QString(text[i]).toUtf8().size();
        }
    }
    offsets[text.size()] = byte;
    return offsets;
}

// The styles a colouring of the whole text in one pass gives each byte.
QByteArray fullStyles(const QString &text)
{
    const QList<long> bytes = byteOffsets(text);
    QByteArray styles(bytes.last(), char(SQLHighlighter::plainStyle));
    for (const SQLToken &token : tokenizeSQL(text)) {
        const long from = bytes[token.range.location];
        const long to = bytes[token.range.end()];
        std::fill(styles.begin() + from, styles.begin() + to,
                  char(SQLHighlighter::styleFor(token.kind)));
    }
    return styles;
}

QList<ByteRun> runsOf(const QList<TextRange> &ranges, const QString &text)
{
    const QList<long> bytes = byteOffsets(text);
    QList<ByteRun> runs;
    for (const TextRange &range : ranges) {
        if (const auto inside = range.intersection({0, text.size()}))
            runs.append({bytes[inside->location], bytes[inside->end()]});
    }
    return EditorIndicators::merged(runs);
}

struct Host
{
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(u"defaults.ini"_s)};
    std::unique_ptr<test::FilledStore> store = test::quotedUsersStore();
    SQLEditor editor {defaults};
    QList<TextRange> errors;

    Host()
    {
        editor.resize(600, 400);
        editor.setSchemaStore(store->get());
        // The host hands every edit straight back, as a view update does.
        QObject::connect(&editor, &SQLEditor::textEdited, &editor,
                         [this](const QString &text) { editor.setText(text); });
    }
    SmartSQLTextView &view() { return *editor.textView(); }
    long send(unsigned int m, unsigned long w = 0, long l = 0)
    {
        return view().SendScintilla(m, w, l);
    }
    QByteArray styles()
    {
        QByteArray styles;
        const long length = send(Base::SCI_GETLENGTH);
        for (long i = 0; i < length; ++i)
            styles.append(char(send(Base::SCI_GETSTYLEAT, i)));
        return styles;
    }
    // A UTF-16 offset between characters, as a caret or a paste lands: never inside a
    // surrogate pair or a CR LF line break.
    qsizetype randomOffset(QRandomGenerator &random)
    {
        return between(view().text(), random.bounded(int(view().text().size()) + 1));
    }
    static qsizetype between(const QString &text, qsizetype at)
    {
        if (at > 0 && at < text.size()
            && (text[at].isLowSurrogate() || (text[at] == u'\n' && text[at - 1] == u'\r')))
            --at;
        return at;
    }
    long byteAt(qsizetype utf16) { return byteOffsets(view().text())[utf16]; }
};

// The lint's finds the editor underlines: those under no error range.
QList<TextRange> diagnosedRanges(const Host &host, const QList<TextRange> &errors,
                                 const QString &text)
{
    QList<TextRange> diagnosed;
    for (const SQLDiagnostic &d : checkStrictQuoting(text, host.store->store())) {
        const bool underError = std::any_of(errors.cbegin(), errors.cend(), [&](auto e) {
            return e.intersection(d.range).has_value();
        });
        if (!underError)
            diagnosed.append(d.range);
    }
    return diagnosed;
}

// One random edit the way a user makes it: typing and deleting keys at the caret, pasting,
// cutting a range, or undoing.
void editAtRandom(Host &host, QRandomGenerator &random)
{
    const int kind = int(random.bounded(6));
    const qsizetype at = host.randomOffset(random);
    if (kind <= 1) {
        host.send(Base::SCI_GOTOPOS, host.byteAt(at));
        const QString typed = kTyped[random.bounded(kTyped.size())];
        if (typed == u"\n") {
            QTest::keyClick(&host.view(), Qt::Key_Return);
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
            QApplication::sendEvent(&host.view(), &press);
        }
    } else if (kind == 2) {
        host.send(Base::SCI_GOTOPOS, host.byteAt(at));
        QTest::keyClick(&host.view(), random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
    } else if (kind == 3) {
        // A paste through the API may land between CR and LF, where no caret goes.
        const QString text = host.view().text();
        qsizetype where = random.bounded(int(text.size()) + 1);
        if (where < text.size() && text[where].isLowSurrogate())
            --where;
        const QByteArray piece = kInserts[random.bounded(kInserts.size())].toUtf8();
        host.send(Base::SCI_INSERTTEXT, byteOffsets(text)[where], long(piece.constData()));
    } else if (kind == 4) {
        const QString text = host.view().text();
        const qsizetype end
            = std::max(at, Host::between(text, std::min(at + random.bounded(1, 40), text.size())));
        const long from = host.byteAt(at);
        host.send(Base::SCI_DELETERANGE, from, host.byteAt(end) - from);
    } else {
        host.send(Base::SCI_UNDO);
    }
}

} // namespace

class SQLEditsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyEditLeavesTheFullColoursAndUnderlines_data()
    {
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {1u, 2u, 3u, 4u})
            QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
    }

    // Colours and underlines after every edit equal those of colouring and underlining the
    // whole text at once; the kept text equals Scintilla's, including after painting.
    void everyEditLeavesTheFullColoursAndUnderlines()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        Host host;
        host.editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.editor));
        host.editor.setText(randomScript(random));
        host.view().setFocus();
        // Error ranges stay at their offsets while the text moves under them.
        QList<TextRange> errors;
        for (int i = 0; i < 30; ++i)
            errors.append({host.randomOffset(random), qsizetype(random.bounded(1, 12))});
        host.editor.setErrorRanges(errors);
        for (int step = 0; step < 120; ++step) {
            editAtRandom(host, random);
            if (step % 10 == 0)
                host.view().repaint();
            const QString text = host.view().text();
            const auto where = [&] {
                return u"step %1, text %2"_s.arg(step).arg(text).toUtf8();
            };
            QVERIFY2(host.editor.coordinator().viewText() == text, where().constData());
            QVERIFY2(host.editor.text() == text, where().constData());
            QVERIFY2(host.styles() == fullStyles(text), where().constData());
            const QList<TextRange> diagnosed = diagnosedRanges(host, errors, text);
            QVERIFY2(EditorIndicators::marked(host.view(), SQLEditor::kErrorIndicator)
                         == runsOf(errors, text),
                     where().constData());
            QVERIFY2(EditorIndicators::marked(host.view(), SQLEditor::kDiagnosticIndicator)
                         == runsOf(diagnosed, text),
                     where().constData());
        }
    }

    void aQuietRunFollowsEveryChangeItMade_data()
    {
        QTest::addColumn<int>("work");
        QTest::newRow("an insertion opening a string") << 0;
        QTest::newRow("a deletion across a line break") << 1;
        QTest::newRow("two insertions") << 2;
        QTest::newRow("a deletion and an insertion") << 3;
        QTest::newRow("two insertions one after the other") << 4;
    }

    // A typed key runs with the notices after each change held back; the change is followed
    // from the notices before it, insertions one after another as one. A run that makes
    // other changes (no typed key does) is read again as a whole. Either way the kept text,
    // colours and underlines are those of the whole text, and the host is told.
    void aQuietRunFollowsEveryChangeItMade()
    {
        QFETCH(int, work);
        Host host;
        host.editor.setText(
            u"SELECT 'a' FROM users;\r\n/* b */ SELECT \"Näme\" FROM x;\n😀 SELECT 1 FROM users"_s);
        const QList<TextRange> errors {{7, 3}, {30, 4}};
        host.editor.setErrorRanges(errors);
        QStringList told;
        QObject::connect(&host.editor, &SQLEditor::textEdited, &host.editor,
                         [&told](const QString &text) { told.append(text); });
        host.send(Base::SCI_GOTOPOS, 0);
        const auto insert = [&host](long at, const char *bytes) {
            host.send(Base::SCI_INSERTTEXT, at, long(bytes));
        };
        host.editor.coordinator().followTypingQuietly([&] {
            if (work == 0 || work == 2)
                insert(16, "'x\n");
            if (work == 1 || work == 3)
                host.send(Base::SCI_DELETERANGE, 20, 6);
            if (work == 2 || work == 3)
                insert(3, "/*");
            if (work == 4) {
                insert(16, "'é");
                insert(16 + 3, "\r\n/*");
            }
        });
        const QString text = host.view().text();
        QCOMPARE(host.editor.coordinator().viewText(), text);
        QCOMPARE(host.editor.text(), text);
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.last(), text);
        QCOMPARE(host.styles(), fullStyles(text));
        QCOMPARE(EditorIndicators::marked(host.view(), SQLEditor::kErrorIndicator),
                 runsOf(errors, text));
        QCOMPARE(EditorIndicators::marked(host.view(), SQLEditor::kDiagnosticIndicator),
                 runsOf(diagnosedRanges(host, errors, text), text));
    }

    // While no assistive technology listens, the view's accessible is a plain one, which
    // does not walk the text on each caret move. Once one listens, QScintilla's text
    // accessible reads the text, and typed keys are followed through the usual notices.
    void theTextAccessibleComesOnceAssistiveTechnologyListens()
    {
        Host host;
        host.editor.setText(u"SELECT 1"_s);
        host.editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.editor));
        QAccessibleInterface *plain = QAccessible::queryAccessibleInterface(&host.view());
        QVERIFY(plain);
        QVERIFY(!plain->textInterface());
        QVERIFY(EditorAccessibility::standsInFor(&host.view()));

        QAccessible::setActive(true);
        const auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
        QVERIFY(EditorAccessibility::isListened());
        QAccessibleInterface *full = QAccessible::queryAccessibleInterface(&host.view());
        QVERIFY(full && full->textInterface());
        QCOMPARE(full->textInterface()->text(0, 6), u"SELECT"_s);
        host.send(Base::SCI_GOTOPOS, 8);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, u"x"_s);
        QApplication::sendEvent(&host.view(), &press);
        QCOMPARE(host.view().text(), u"SELECT 1x"_s);
        QCOMPARE(host.editor.coordinator().viewText(), u"SELECT 1x"_s);
        QCOMPARE(host.styles(), fullStyles(u"SELECT 1x"_s));
        QCOMPARE(full->textInterface()->characterCount(), 9);
    }

    // Scintilla's UTF-16 index miscounts a deletion that starts between CR and LF; the
    // editor notices and builds it again, so positions stay right afterwards.
    void aDeletionInsideALineBreakKeepsPositionsRight()
    {
        Host host;
        host.editor.setText(u"SELECT 1\r\nFROM é\r\n😀 users"_s);
        const long lineFeed = long(u"SELECT 1\r"_s.toUtf8().size());
        host.send(Base::SCI_DELETERANGE, lineFeed, 3);
        const QString text = host.view().text();
        QCOMPARE(text, u"SELECT 1\rOM é\r\n😀 users"_s);
        QCOMPARE(host.editor.coordinator().viewText(), text);
        EditorPositions positions(host.view());
        QCOMPARE(positions.utf16Length(), text.size());
        const QList<long> bytes = byteOffsets(text);
        for (qsizetype i = 0; i <= text.size(); ++i) {
            QCOMPARE(positions.bytePosition(i), bytes[i]);
            if (i == text.size() || !text[i].isLowSurrogate())
                QCOMPARE(positions.utf16Position(bytes[i]), i);
        }
    }

    // Cutting the LF of a CR LF leaves a lone CR, which a line comment runs across: the line
    // after it turns comment.
    void aLineBreakCutToALoneCRContinuesTheComment()
    {
        Host host;
        host.editor.setText(u"-- c\r\nSELECT 1"_s);
        host.send(Base::SCI_DELETERANGE, 5, 1);
        const QString text = host.view().text();
        QCOMPARE(text, u"-- c\rSELECT 1"_s);
        QCOMPARE(host.styles(), fullStyles(text));
    }

    void aLongScriptIsLintedAfterAPause_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("an insertion") << false;
        QTest::newRow("two in a quiet run, one after the other") << true;
    }

    // A long script is linted once typing pauses; meanwhile the underlines the edit did not
    // touch move along with their text.
    void aLongScriptIsLintedAfterAPause()
    {
        QFETCH(bool, quiet);
        Host host;
        const QString line = u"SELECT * FROM users WHERE id = 1;\n"_s;
        QString script;
        while (script.size() <= SQLEditor::Coordinator::kLintAtOnceLength)
            script += line;
        host.editor.setText(script);
        QTRY_COMPARE_WITH_TIMEOUT(host.editor.coordinator().drawnDiagnostics().size(),
                                  script.size() / line.size(), 20000);
        if (quiet) {
            host.editor.coordinator().followTypingQuietly([&host] {
                host.send(Base::SCI_INSERTTEXT, 0, long("-"));
                host.send(Base::SCI_INSERTTEXT, 1, long("- "));
            });
        } else {
            host.send(Base::SCI_INSERTTEXT, 0, long("-- "));
        }
        const auto &drawn = host.editor.coordinator().drawnDiagnostics();
        QCOMPARE(drawn.size(), script.size() / line.size());
        QCOMPARE(drawn.first().range, (TextRange {3 + 14, 5}));
        // The first line's "users" is inside a comment now; the others moved by three.
        QTRY_COMPARE_WITH_TIMEOUT(drawn.size(), script.size() / line.size() - 1, 20000);
        QCOMPARE(drawn.first().range, (TextRange {3 + line.size() + 14, 5}));
    }

    // A long paste is coloured from its start at once and the rest from the event loop;
    // an edit typed before the colours are done still ends coloured as the whole text is.
    void aLongPasteIsColouredInSlices()
    {
        Host host;
        host.editor.setText(u"SELECT 1;\n"_s);
        const QString line = u"SELECT 'ä', id FROM users /* note */ WHERE id = $1;\n"_s;
        QString pasted;
        while (pasted.toUtf8().size() <= 4 * SQLLineHighlighter::kSliceBytes)
            pasted += line;
        QApplication::clipboard()->setText(pasted);
        host.send(Base::SCI_DOCUMENTEND);
        host.send(Base::SCI_PASTE);
        const QString text = u"SELECT 1;\n"_s + pasted;
        QCOMPARE(host.editor.text(), text);
        const long length = host.send(Base::SCI_GETLENGTH);
        QVERIFY(host.send(Base::SCI_GETENDSTYLED) < length);
        QCOMPARE(host.send(Base::SCI_GETSTYLEAT, 10), long(SQLHighlighter::keywordStyle));
        // A comment opened at the top runs through the rest of the text.
        host.send(Base::SCI_INSERTTEXT, 0, long("/*"));
        QTRY_COMPARE(host.send(Base::SCI_GETENDSTYLED), host.send(Base::SCI_GETLENGTH));
        QCOMPARE(host.styles(), fullStyles(u"/*"_s + text));
    }

    // Keys typed at the top of a long script reach a host that keeps the text it is told of
    // (as the tab's model does) whole and right after each key, and the editor's own copy
    // reuses the buffer the host let go instead of copying the script on every key.
    void typingAtTheTopOfALongScriptReusesTheLetGoBuffer()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
        SQLEditor editor(defaults);
        QString script;
        while (script.size() < 256 * 1024)
            script += kPieces[script.size() % kPieces.size()];
        editor.setText(script);
        QString held = editor.text();
        QList<const QChar *> buffers;
        QObject::connect(&editor, &SQLEditor::textEdited, &editor, [&](const QString &text) {
            held = text;
            buffers.append(text.constData());
        });
        SmartSQLTextView &view = *editor.textView();
        view.SendScintilla(Base::SCI_GOTOPOS, 0L);
        view.setFocus();
        const QString keys = u"select 2; "_s;
        for (const QChar key : keys) {
            QTest::keyClick(&view, key.toLatin1());
            QCOMPARE(held, view.text());
        }
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(&view, Qt::Key_Backspace);
            QCOMPARE(held, view.text());
        }
        QCOMPARE(held, keys.first(keys.size() - 3) + script);
        QCOMPARE(buffers.size(), keys.size() + 3);
        for (qsizetype i = 2; i < buffers.size(); ++i)
            QCOMPARE(buffers[i], buffers[i - 2]);
    }
};

QTEST_MAIN(SQLEditsTest)
#include "tst_ui_sql_edits.moc"
