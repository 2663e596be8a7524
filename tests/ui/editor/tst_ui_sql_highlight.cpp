/*
 * Checks SQL colouring, text position mapping and thin scroll bars through real widgets. Tests
 * load text into a Scintilla view, run a highlighter over it and read back the style numbers and
 * style definitions. Test offsets are mostly UTF-16, as in QString, while Scintilla counts UTF-8
 * bytes, so EditorPositions sits between the two. Sliced colouring is judged by comparing its
 * style bytes with those of a fresh editor coloured in one pass. The scroller tests at the end
 * compare path geometry, rendered pixels and the scrolling of a live editor.
 */
#include "fixtures/TestSupport.h"

#include "core/database/PostgresDialect.h"
#include "ui/editor/EditorPositions.h"
#include "ui/editor/SQLHighlighter.h"
#include "ui/editor/SQLLineHighlighter.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/ThinScroller.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionSlider>
#include <Qsci/qsciscintilla.h>
#include <QtTest>
#include <functional>

using namespace vantorel;

namespace {

using H = SQLHighlighter;

// An editor in UTF-8 mode holding text.
struct Editor
{
    QsciScintilla view;
    explicit Editor(const QString &text)
    {
        // The code page has to be set before the text, because setText encodes according to it.
        // Byte counts elsewhere in these tests assume UTF-8.
        view.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
        view.setText(text);
    }
    long send(unsigned int m, unsigned long w = 0, long l = 0)
    {
        return view.SendScintilla(m, w, l);
    }
    // The style at a UTF-16 offset.
    int styleAt(qsizetype utf16)
    {
        EditorPositions positions(view);
        // SCI_GETSTYLEAT takes a byte position. In "é x" the x is at UTF-16 offset 2 but at byte
        // 3, so passing the offset straight through would read the style of another character.
        return int(send(QsciScintillaBase::SCI_GETSTYLEAT, positions.bytePosition(utf16)));
    }
    QColor colorAt(qsizetype utf16)
    {
        const long bgr = send(QsciScintillaBase::SCI_STYLEGETFORE, styleAt(utf16));
        // Scintilla packs a colour as 0xBBGGRR with red in the low byte, so 0x0000ff is pure red.
        // The shifts undo that order.
        return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff));
    }
    int weightAt(qsizetype utf16)
    {
        // Weight, like colour, belongs to the style definition rather than to the character. This
        // finds the style number first and then asks what that style looks like.
        return int(send(QsciScintillaBase::SCI_STYLEGETWEIGHT, styleAt(utf16)));
    }
};

// Drops the alpha, since the foreground read back from a style has only red, green and blue.
// Without this a translucent theme colour would never compare equal to the one read.
QColor opaque(const QColor &c)
{
    return QColor(c.red(), c.green(), c.blue());
}

// Gives one style byte per byte of the document, so the result is indexed by UTF-8 byte and a
// character beyond ASCII fills several entries.
QByteArray stylesOf(Editor &e)
{
    QByteArray styles;
    const long length = e.send(QsciScintillaBase::SCI_GETLENGTH);
    for (long i = 0; i < length; ++i)
        styles.append(char(e.send(QsciScintillaBase::SCI_GETSTYLEAT, i)));
    return styles;
}

// The styles of one pass over the whole text.
QByteArray wholeStyles(const QString &text)
{
    Editor whole(text);
    H::highlight(whole.view, false);
    return stylesOf(whole);
}

// Lines whose lexical state runs on from line to line: comments, strings and dollar quotes
// that open on one line and close on a later one, with text beyond ASCII among them.
QString longScript(int lines)
{
    const QStringList pieces {
        QStringLiteral("SELECT id, \"Näme\" FROM t WHERE a = 'x' -- done\n"),
        QStringLiteral("/* a comment that\n"),
        QStringLiteral("   goes on 😀 */ SELECT 1;\n"),
        QStringLiteral("INSERT INTO t VALUES ('two\n"),
        QStringLiteral("lines'), ($$body\n"),
        QStringLiteral("$$);\n"),
    };
    QString text;
    for (int i = 0; i < lines; ++i)
        text += pieces.at(i % pieces.size());
    return text;
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. The application style is shared between them, so a test that depends on
// the scheme applies Light first.
class SQLHighlightTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokensTakeTheirThemeColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void tokensTakeTheirThemeColours()
    {
        QFETCH(bool, dark);
        const QString text = QStringLiteral("SELECT name FROM t -- FROM");
        Editor e(text);
        H::highlight(e.view, dark);
        const auto theme = H::Theme::forDark(dark);
        QCOMPARE(e.styleAt(0), int(H::keywordStyle));
        QCOMPARE(e.weightAt(0), 500);
        // indexOf finds the first FROM, at offset 12. The second one lies in the comment and must
        // not be a keyword, which the loop below covers along with the rest of the comment.
        QCOMPARE(e.styleAt(text.indexOf(QStringLiteral("FROM"))), int(H::keywordStyle));
        QCOMPARE(e.styleAt(7), int(H::identifierStyle));
        QCOMPARE(e.styleAt(17), int(H::identifierStyle));
        const qsizetype comment = text.indexOf(QStringLiteral("--"));
        for (qsizetype i = comment; i < text.size(); ++i)
            QCOMPARE(e.styleAt(i), int(H::commentStyle));
        // Offset 19 + 4 is the R of the commented FROM, so a keyword's weight of 500 leaking into
        // comments would show here.
        QCOMPARE(e.weightAt(comment + 4), 400);
        QCOMPARE(e.colorAt(0), opaque(theme.keyword));
        QCOMPARE(e.colorAt(comment), opaque(theme.comment));
    }

    void kindsAndPositions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<int>("style");
        // The quote never closes, so the string state has to cross the newline and cover the from
        // on the next line, which would otherwise be a keyword.
        QTest::newRow("unterminated quote to the end") << "select 'abc\nfrom t"
                                                       << "from t" << int(H::stringStyle);
        QTest::newRow("$1") << "select $1 + 2"
                            << "$1" << int(H::placeholderStyle);
        QTest::newRow(":name") << "select :name"
                               << ":name" << int(H::placeholderStyle);
        QTest::newRow("dollar body") << "select $$a b$$"
                                     << "a b" << int(H::stringStyle);
        QTest::newRow("number") << "select 1.5e-3"
                                << "1.5e-3" << int(H::numberStyle);
        QTest::newRow("operator") << "select a + b"
                                  << "+" << int(H::operatorStyle);
        // ï and é take two bytes each but one UTF-16 unit, so fromage starts two bytes later than
        // its offset. The emoji rows differ in another way: each emoji is two units and four
        // bytes. Colouring by the wrong unit would shift the styles of what follows. The word
        // itself also shows that a keyword is not matched as a prefix.
        QTest::newRow("after accents") << "select 'naïve café', fromage"
                                       << "fromage" << int(H::identifierStyle);
        QTest::newRow("after emoji") << "select '😀😀', x from y"
                                     << "from" << int(H::keywordStyle);
        QTest::newRow("after a bare emoji") << "select 😀, x from y"
                                            << "from" << int(H::keywordStyle);
        QTest::newRow("quoted identifier") << "select \"from\""
                                           << "\"from\"" << int(H::identifierStyle);
    }

    void kindsAndPositions()
    {
        QFETCH(QString, text);
        QFETCH(QString, piece);
        // The expected style must hold for every character of the piece, not just its first. Rows
        // expecting a string skip the white space check at the end, because the newline before
        // "from t" is itself inside the string.
        QFETCH(int, style);
        Editor e(text);
        H::highlight(e.view, false);
        const qsizetype at = text.lastIndexOf(piece);
        for (qsizetype i = at; i < at + piece.size(); ++i)
            QCOMPARE(e.styleAt(i), style);
        // The character before a token that follows white space is plain.
        if (at > 0 && text.at(at - 1).isSpace() && style != int(H::stringStyle))
            QCOMPARE(e.styleAt(at - 1), int(H::plainStyle));
    }

    void anEmptyTextStaysUnstyled()
    {
        // The braces matter: Editor e(QString()) would be parsed as the declaration of a function.
        Editor e {QString()};
        H::highlight(e.view, false);
        QCOMPARE(e.send(QsciScintillaBase::SCI_GETENDSTYLED), 0L);
    }

    // Coloured a few bytes at a time, a script and every edit made while colours still wait
    // end as one pass over the whole text colours it.
    void slicesEndAsAWholePass_data()
    {
        QTest::addColumn<int>("edit");
        QTest::newRow("none") << 0;
        QTest::newRow("a comment opened above the waiting lines") << 1;
        QTest::newRow("a quote opened among the waiting lines") << 2;
        QTest::newRow("lines removed across the waiting line") << 3;
        QTest::newRow("an edit opened and closed again") << 4;
        QTest::newRow("lines added above an edit that waits") << 5;
    }

    void slicesEndAsAWholePass()
    {
        QFETCH(int, edit);
        Editor e(longScript(60));
        SQLLineHighlighter lines(e.view, 64);
        lines.restyleAll();
        // Work must still be waiting at this point, or the edits below would land on a finished
        // text and the rows would test nothing about slices. No event loop runs between here and
        // the edits.
        QVERIFY(lines.isPending());
        const auto insert = [&](long at, const char *bytes) {
            const long before = e.send(QsciScintillaBase::SCI_GETLINECOUNT);
            e.send(QsciScintillaBase::SCI_INSERTTEXT, at, long(bytes));
            lines.textChanged(at, e.send(QsciScintillaBase::SCI_GETLINECOUNT) - before);
        };
        const auto remove = [&](long at, long length) {
            const long before = e.send(QsciScintillaBase::SCI_GETLINECOUNT);
            e.send(QsciScintillaBase::SCI_DELETERANGE, at, length);
            lines.textChanged(at, e.send(QsciScintillaBase::SCI_GETLINECOUNT) - before);
        };
        const long lineStart = e.send(QsciScintillaBase::SCI_POSITIONFROMLINE, 30);
        if (edit == 1)
            insert(10, "/*");
        if (edit == 2)
            insert(lineStart, "'");
        if (edit == 3)
            remove(e.send(QsciScintillaBase::SCI_POSITIONFROMLINE, 1), lineStart);
        // The text ends as it began, but lines coloured or noted as waiting under the opened
        // comment must not keep that state.
        if (edit == 4) {
            insert(10, "/*");
            QVERIFY(lines.isPending());
            remove(10, 2);
        }
        if (edit == 5) {
            lines.finish();
            insert(0, "/*");
            QVERIFY(lines.isPending());
            insert(e.send(QsciScintillaBase::SCI_POSITIONFROMLINE, 40), "'");
            insert(e.send(QsciScintillaBase::SCI_POSITIONFROMLINE, 20), "\n\n\n\n\n");
            remove(0, 2);
        }
        // QTRY_VERIFY keeps the event loop running while it waits, which lets the remaining slices
        // run.
        QTRY_VERIFY(!lines.isPending());
        QCOMPARE(stylesOf(e), wholeStyles(e.view.text()));
        // Typing once all is coloured costs a line again.
        insert(lineStart, "x");
        // No events are processed after the insertion, so the colouring must be complete when
        // textChanged returns. In the row that removed 30 lines, lineStart is by now the very end
        // of the text.
        QVERIFY(!lines.isPending());
        QCOMPARE(stylesOf(e), wholeStyles(e.view.text()));
    }

    // A paint near the coloured lines has its lines coloured at once; one far beyond them
    // waits for the slices rather than colouring all the text before it.
    void aPaintNearTheColouredLinesIsAnswered()
    {
        const QString text = longScript(600);
        Editor e(text);
        SQLLineHighlighter lines(e.view, 64);
        lines.restyleAll();
        const QByteArray whole = wholeStyles(text);
        const long near = e.send(QsciScintillaBase::SCI_GETENDSTYLED) + 100;
        // Asks for styles up to a byte, as a paint would. The checks follow directly with no event
        // loop between, so the answer has to come within the call itself.
        e.send(QsciScintillaBase::SCI_COLOURISE, 0, near);
        QVERIFY(e.send(QsciScintillaBase::SCI_GETENDSTYLED) >= near);
        QCOMPARE(stylesOf(e).left(near), whole.left(near));
        // An end of -1 means the end of the document. With 600 lines that is far beyond the
        // coloured part, so work must remain afterwards.
        e.send(QsciScintillaBase::SCI_COLOURISE, 0, -1);
        QVERIFY(lines.isPending());
        QVERIFY(e.send(QsciScintillaBase::SCI_GETENDSTYLED)
                < e.send(QsciScintillaBase::SCI_GETLENGTH));
        lines.finish();
        QVERIFY(!lines.isPending());
        QCOMPARE(e.send(QsciScintillaBase::SCI_GETENDSTYLED),
                 e.send(QsciScintillaBase::SCI_GETLENGTH));
        QCOMPARE(stylesOf(e), whole);
    }

    void aNewSchemeRecoloursAndKeepsIndicators()
    {
        Editor e(QStringLiteral("select bad_name from t"));
        H::highlight(e.view, false);
        constexpr int kIndicator = 8;
        e.send(QsciScintillaBase::SCI_SETINDICATORCURRENT, kIndicator);
        // Fills the current indicator, so it must be selected first. Byte 7 and length 8 cover
        // bad_name, and byte 8, read at the end, lies within it. Recolouring may change styles but
        // must leave this mark in place.
        e.send(QsciScintillaBase::SCI_INDICATORFILLRANGE, 7, 8);
        QCOMPARE(e.colorAt(0), opaque(H::Theme::forDark(false).keyword));
        H::highlight(e.view, true);
        QCOMPARE(e.colorAt(0), opaque(H::Theme::forDark(true).keyword));
        QCOMPARE(e.send(QsciScintillaBase::SCI_INDICATORVALUEAT, kIndicator, 8), 1L);
    }

    void theFollowerRecoloursOnAPaletteChange()
    {
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
        QsciScintilla view;
        // Nothing here calls highlight, so the colours can only come from the follower. Being
        // declared after the view, it is destroyed before it.
        SQLHighlightFollower follower(&view);
        view.setText(QStringLiteral("select 1"));
        const auto keywordColour = [&] {
            const long bgr
                = view.SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, int(H::keywordStyle));
            return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff));
        };
        QCOMPARE(keywordColour(), opaque(H::Theme::forDark(false).keyword));
        KitStyle::apply(*qApp, KitStyle::Scheme::Dark);
        QTRY_COMPARE(keywordColour(), opaque(H::Theme::forDark(true).keyword));
        // Puts the shared application style back, so that later tests do not inherit the dark
        // scheme.
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
    }

    void positionsFollowEdits()
    {
        // The UTF-16 index outlives the conversions that use it: after inserts, deletions
        // and a new text, fresh conversions still agree with the text character by character.
        Editor e(QStringLiteral("select 1;\nsé 😀\r\nlast"));
        // The EditorPositions is a temporary and is gone by the next statement, so the flag
        // checked there shows that the line index stays allocated in the view.
        QCOMPARE(EditorPositions(e.view).utf16Length(), e.view.text().size());
        QVERIFY(e.send(QsciScintillaBase::SCI_GETLINECHARACTERINDEX)
                & QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
        const auto insertAt = [&](long byte, const QString &piece) {
            const QByteArray utf8 = piece.toUtf8();
            e.view.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, byte, utf8.constData());
        };
        // The edits run in order on the same view and build on each other. After the first, the
        // emoji fills bytes 0 to 3, a newline is byte 4 and 日本 takes bytes 5 to 10, so deleting 7
        // bytes from 4 takes out that newline and both characters. Reordering the list would cut
        // elsewhere, perhaps inside a character.
        const std::function<void()> edits[] = {
            [&] { insertAt(0, QStringLiteral("😀\n日本\n")); },
            [&] { insertAt(e.send(QsciScintillaBase::SCI_GETLENGTH), QStringLiteral("\né😀")); },
            [&] { e.send(QsciScintillaBase::SCI_DELETERANGE, 4, 7); }, // the line of 日本
            [&] { e.view.setText(QStringLiteral("ü\n\n😀😀 x")); },
            [&] { e.view.setText(QString()); },
        };
        for (const auto &edit : edits) {
            edit();
            const QString text = e.view.text();
            EditorPositions positions(e.view);
            QCOMPARE(positions.utf16Length(), text.size());
            for (qsizetype i = 0; i <= text.size(); ++i) {
                // Cutting the string between the halves of a surrogate pair leaves a lone
                // surrogate, whose UTF-8 form says nothing about the real byte offset, so that
                // index is skipped.
                if (i < text.size() && text.at(i).isLowSurrogate())
                    continue;
                const qsizetype byte = text.left(i).toUtf8().size();
                QCOMPARE(positions.bytePosition(i), byte);
                QCOMPARE(positions.utf16Position(byte), i);
            }
        }
    }

    void positions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << "select 1";
        QTest::newRow("two-byte") << "é and ü";
        QTest::newRow("three-byte") << "日本語 text";
        // Six UTF-16 units against ten bytes: b is at offset 3 and at byte 5, after one byte for a
        // and four for the emoji.
        QTest::newRow("surrogate pair") << "a😀b😀";
        QTest::newRow("CRLF lines") << "a\r\nbé\r\n😀\r\n";
        QTest::newRow("empty") << "";
    }

    void positions()
    {
        QFETCH(QString, text);
        Editor e(text);
        EditorPositions positions(e.view);
        QCOMPARE(positions.utf16Length(), text.size());
        QCOMPARE(positions.byteLength(), text.toUtf8().size());
        // One walk serves the whole loop and is asked for rising offsets only. It must agree with
        // the direct lookup at each step, including the end of the text.
        EditorPositions::ForwardWalk walk(positions);
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text.at(i).isLowSurrogate())
                continue; // inside a character
            const qsizetype byte = text.left(i).toUtf8().size();
            QCOMPARE(positions.bytePosition(i), byte);
            QCOMPARE(walk.bytePosition(i), byte);
            QCOMPARE(positions.utf16Position(byte), i);
        }
        // Out of range is clamped to the text.
        QCOMPARE(positions.bytePosition(-5), 0);
        QCOMPARE(positions.bytePosition(text.size() + 10), text.toUtf8().size());
        QCOMPARE(positions.utf16Position(text.toUtf8().size() + 10), text.size());
    }

    void postgresReservedWordsAreThe101()
    {
        const QSet<QString> &words = PostgresDialect().reservedWords();
        // The size catches a word added or lost but not one swapped for another, which is why some
        // words are also looked up by name.
        QCOMPARE(words.size(), 101);
        for (const char *word : {"ALL", "ANALYSE", "CURRENT_CATALOG", "SYSTEM_USER", "TABLESAMPLE",
                                 "VERBOSE", "NOTNULL", "OVERLAPS", "VARIADIC"})
            QVERIFY2(words.contains(QLatin1String(word)), word);
    }

    // ---- thin scrollers ----

    void pills_data()
    {
        QTest::addColumn<QRectF>("knob");
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<QRectF>("bar");
        // The expected bar is the knob less 2 px on each side: 9 x 40 at y 10 becomes 5 x 36 at y
        // 12.
        QTest::newRow("vertical") << QRectF(0, 10, 9, 40) << QRectF(0, 0, 9, 200)
                                  << QRectF(2, 12, 5, 36);
        QTest::newRow("horizontal")
            << QRectF(30, 0, 50, 9) << QRectF(0, 0, 300, 9) << QRectF(32, 2, 46, 5);
        QTest::newRow("square counts as vertical")
            << QRectF(0, 0, 9, 9) << QRectF(0, 0, 9, 9) << QRectF(2, 2, 5, 5);
        // Taking 4 px from a height of 6 would leave 2, less than the 5 px thickness, so the
        // length is raised to 5 and the ends meet as a circle.
        QTest::newRow("short knob is a circle")
            << QRectF(0, 50, 9, 6) << QRectF(0, 0, 9, 200) << QRectF(2, 52, 5, 5);
        // A width of 4 less 4 would leave nothing, so the thickness is held at 1 px and centred,
        // which gives x = 1.5.
        QTest::newRow("thin bounds give 1 px")
            << QRectF(0, 0, 4, 40) << QRectF(0, 0, 4, 100) << QRectF(1.5, 2, 1, 36);
    }

    void pills()
    {
        QFETCH(QRectF, knob);
        QFETCH(QRectF, bounds);
        QFETCH(QRectF, bar);
        // For a 5 px bar the rounded end has radius 2.5, and the corner point tested below is
        // about 3.4 from its centre. A path with square corners would contain that point and fail.
        const QPainterPath path = ThinScroller::pillPath(knob, ThinScroller::kInset, bounds);
        QCOMPARE(path.boundingRect(), bar);
        // Full semicircular ends: the middle of an end is on the path, its corner is not.
        QVERIFY(!path.contains(bar.topLeft() + QPointF(0.1, 0.1)) || bar.width() < 2);
    }

    void theScrollerDrawsKnobAndTrackAsThePartSays()
    {
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
        ThinScroller bar(Qt::Vertical);
        bar.resize(ThinScroller::kWidth, 200);
        bar.setRange(0, 100);
        // A page of 100 over a range of 100 makes the knob about half the bar. At value 0 it
        // covers the upper part, so y = 40 falls on the knob and y = 195 below it.
        bar.setPageStep(100);
        const QColor secondary = KitColors::secondary(false);
        const auto render = [&] {
            QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // Empty render flags leave out the window background that render draws by default.
            // Pixels the scroller does not paint therefore stay transparent, which the alpha
            // checks rely on.
            bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            return image;
        };
        // Unhovered: the knob, no track.
        QImage plain = render();
        const QColor knob = plain.pixelColor(4, 40);
        const double alpha = secondary.alphaF() * 0.55;
        QVERIFY2(qAbs(knob.alphaF() - alpha) < 0.03, qPrintable(QString::number(knob.alphaF())));
        QCOMPARE(QColor(knob.red(), knob.green(), knob.blue()).name(),
                 QColor(secondary.red(), secondary.green(), secondary.blue()).name());
        QCOMPARE(plain.pixelColor(4, 195).alpha(), 0); // below the knob: nothing
        // Hovered: the track shows along the whole bar.
        bar.setAttribute(Qt::WA_UnderMouse, true);
        // Hover is simulated through the widget attribute, so the result does not depend on where
        // the real pointer is.
        QImage hovered = render();
        QVERIFY(hovered.pixelColor(4, 195).alpha() > 0);
        // Nothing to scroll: no knob at all.
        bar.setAttribute(Qt::WA_UnderMouse, false);
        // With hover already cleared no track is drawn either, so a pixel left at y = 40 could
        // only come from a knob.
        bar.setRange(0, 0);
        QCOMPARE(render().pixelColor(4, 40).alpha(), 0);
    }

    void aQScintillaEditorStillScrollsWithThinScrollers()
    {
        QsciScintilla view;
        QStringList lines;
        for (int i = 0; i < 500; ++i)
            lines.append(QStringLiteral("select %1;").arg(i));
        view.setText(lines.join(QLatin1Char('\n')));
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        useThinScrollers(&view);
        // The cast gives null if the editor still has its ordinary scroll bar, so this proves the
        // replacement took place.
        auto *bar = qobject_cast<ThinScroller *>(view.verticalScrollBar());
        QVERIFY(bar);
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(view.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) > 100);
    }
};

VANTOREL_WIDGET_TEST_MAIN(SQLHighlightTest)
#include "tst_ui_sql_highlight.moc"
