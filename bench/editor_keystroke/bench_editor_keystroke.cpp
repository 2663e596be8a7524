// Typing into the SQL editor holding a 1 MB script with 1,000 underlined ranges, on the
// offscreen platform: the time from a key press to the editor being done with it (highlight,
// underlines, content height), at a caret in the middle of the script, beside a plain
// QScintilla editor with the same text taking the same keys, beside one wrapping its words as
// ours does, and beside one spared QScintilla's accessibility walks (a count of characters
// from the text's start on each insertion, deletion and caret move): Scintilla's own cost.
// Each editor types alone: the others are hidden, and the work every editor leaves after
// taking its text (Scintilla wraps long texts while idle) has run out first, so that no
// editor's pending work lands inside another's keys. Each figure is printed as the median and
// maximum of the keystrokes and as a ratio to one frame of 16 ms and to the plain editor.
// Then 10 MB of SQL pasted with Ctrl+V into an empty SQL editor and into an empty QScintilla
// wrapping words with numbered lines and its annotations hidden, as ours are: the time until the
// paste's key is handled, until the editor first paints after it and until its work has run out,
// and the longest stall of the event loop meanwhile (a 1 ms timer's longest gap); with --paste,
// only that. Then keys typed at the very top of a 10 MB script, in the SQL editor whose host keeps
// the text it is told of (as every host does), beside QScintilla wrapping words with numbered
// lines, its annotations hidden and the layouts of one page kept, as ours are; with --top, only
// that. Figures only; nothing is checked.
#include "common/BenchSupport.h"
#include "core/editor/TextRange.h"
#include "core/platform/UserDefaults.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <algorithm>

using namespace vantorel;
using namespace vantorel::bench;

namespace {

constexpr qsizetype kScriptBytes = 1000 * 1000;
constexpr int kUnderlined = 1000;
constexpr int kKeystrokes = 12;
constexpr double kFrameMs = 16.0;
constexpr qsizetype kPasteBytes = 10 * 1000 * 1000;

// Statements of a few shapes, some with text beyond ASCII, so positions in bytes and in UTF-16
// units differ all through the script.
QString makeScript(qsizetype size = kScriptBytes)
{
    QString script;
    qsizetype bytes = 0;
    for (int i = 0; bytes < size; ++i) {
        const QString line = i % 3 == 0
            ? QStringLiteral(
                  "SELECT id, \"Näme %1\", total FROM orders_%1 WHERE city = 'Zürich';\n")
                  .arg(i)
            : i % 3 == 1
            ? QStringLiteral("UPDATE items SET note = '日本 %1 😀' WHERE id = %1;\n").arg(i)
            : QStringLiteral("-- step %1 of the plain ascii part\n").arg(i);
        script += line;
        bytes += line.toUtf8().size();
    }
    return script;
}

// Evenly spread ranges of a word's length starting at words, as a host hands over errors
// and warnings: never inside a character.
QList<TextRange> underlinedRanges(const QString &script)
{
    QList<TextRange> ranges;
    for (int i = 0; i < kUnderlined; ++i) {
        qsizetype at = script.size() * i / kUnderlined;
        while (at < script.size() && script.at(at) != QLatin1Char(' '))
            ++at;
        const qsizetype start = std::min(at + 1, script.size());
        qsizetype end = std::min(start + 6, script.size());
        if (end < script.size() && script.at(end).isLowSurrogate())
            ++end;
        ranges.append({start, end - start});
    }
    return ranges;
}

struct Spread
{
    double median = 0;
    double max = 0;
};

// Runs events until a long run of passes finds nothing left to do: the idle wrap of a long
// text comes in slices of several milliseconds each.
void settle()
{
    constexpr int kQuietPasses = 50;
    constexpr qint64 kQuietNanoseconds = 300 * 1000;
    constexpr qint64 kLimitMilliseconds = 120 * 1000;
    QElapsedTimer total;
    total.start();
    for (int quiet = 0; quiet < kQuietPasses && total.elapsed() < kLimitMilliseconds;) {
        QElapsedTimer pass;
        pass.start();
        QApplication::processEvents();
        quiet = pass.nsecsElapsed() < kQuietNanoseconds ? quiet + 1 : 0;
    }
}

// One key press at a time, each timed until it is handled, the caret left where it was put.
Spread typeInto(QsciScintilla &view)
{
    QList<double> ms;
    for (int i = 0; i < kKeystrokes; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(&view, &press);
        QApplication::sendEvent(&view, &release);
        QApplication::processEvents();
        ms.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.last()};
}

// Wraps words and numbers lines as the SQL editor does, with its annotations hidden and only
// the visible page's layouts kept.
void wrapLikeOurs(QsciScintilla &view)
{
    view.setWrapMode(QsciScintilla::WrapWord);
    view.setMarginLineNumbers(0, true);
    view.setMarginWidth(0, view.fontMetrics().horizontalAdvance(QStringLiteral("_999999")));
    view.SendScintilla(QsciScintillaBase::SCI_ANNOTATIONSETVISIBLE,
                       QsciScintillaBase::ANNOTATION_HIDDEN);
    view.SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE, QsciScintillaBase::SC_CACHE_PAGE);
}

void placeCaretMidway(QsciScintilla &view)
{
    const long middle = view.SendScintilla(QsciScintillaBase::SCI_GETLENGTH) / 2;
    const long lineStart
        = view.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                             view.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, middle));
    view.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, lineStart);
    view.setFocus();
}

void placeCaretAtStart(QsciScintilla &view)
{
    view.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    view.setFocus();
}

// Shows only `shown` of the editors, lets it settle with the caret placed (midway unless
// told), and types into it.
Spread typeAlone(QWidget &shown, QsciScintilla &view, const QList<QWidget *> &editors,
                 void (*placeCaret)(QsciScintilla &) = placeCaretMidway)
{
    for (QWidget *editor : editors)
        editor->setVisible(editor == &shown);
    settle();
    placeCaret(view);
    settle();
    return typeInto(view);
}

void fill(QsciScintilla &plain, const QString &script)
{
    plain.resize(1000, 700);
    plain.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    plain.setText(script);
}

const QLatin1String kBareName("bare");

// The bare editor's accessible is a plain widget one, which walks nothing.
QAccessibleInterface *bareAccessible(const QString &className, QObject *object)
{
    if (className != QLatin1String("QsciScintilla") || object->objectName() != kBareName)
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

QString figures(const Spread &spread, const Spread &peer,
                const QString &peerName = QStringLiteral("plain editor"))
{
    return QStringLiteral("median %1 ms, max %2 ms  (x%3 / x%4 of a 16 ms frame; x%5 of the %6's "
                          "median)")
        .arg(spread.median, 0, 'f', 2)
        .arg(spread.max, 0, 'f', 2)
        .arg(spread.median / kFrameMs, 0, 'f', 2)
        .arg(spread.max / kFrameMs, 0, 'f', 2)
        .arg(spread.median / std::max(peer.median, 1e-6), 0, 'f', 1)
        .arg(peerName);
}

struct PasteFigures
{
    double handledMs = 0;
    double paintedMs = -1;
    double settledMs = 0;
    double longestStallMs = 0;
    // After the first paint, while the editor's work runs out.
    double longestStallAfterPaintMs = 0;
    int stallsAfterPaint = 0;
};

// Notes the first paint of a viewport from the moment it is armed.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(const QElapsedTimer &clock) : m_clock(clock) { }
    double paintedMs = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && paintedMs < 0)
            paintedMs = double(m_clock.nsecsElapsed()) / 1e6;
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
};

// Ctrl+V into view with the clipboard holding text, then events until the view has painted
// and a long run of passes finds nothing left to do. A 1 ms timer ticks all along: its longest
// gap is the longest the event loop stood still.
PasteFigures pasteAlone(QWidget &shown, QsciScintilla &view, const QList<QWidget *> &editors,
                        const QString &text)
{
    for (QWidget *editor : editors)
        editor->setVisible(editor == &shown);
    settle();
    QApplication::clipboard()->setText(text);
    view.setFocus();
    settle();

    QElapsedTimer clock;
    PaintWatch watch(clock);
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer ping;
    ping.setInterval(1);
    ping.setTimerType(Qt::PreciseTimer);
    qint64 longestAfterPaint = 0;
    int stallsAfterPaint = 0;
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        longest = std::max(longest, gap);
        if (watch.paintedMs >= 0 && clock.isValid()
            && double(clock.nsecsElapsed() - gap) / 1e6 > watch.paintedMs) {
            longestAfterPaint = std::max(longestAfterPaint, gap);
            stallsAfterPaint += double(gap) / 1e6 > kFrameMs ? 1 : 0;
        }
        sinceTick.restart();
    });
    ping.start();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    view.viewport()->installEventFilter(&watch);

    PasteFigures figures;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier);
    clock.start();
    sinceTick.restart();
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
    figures.handledMs = double(clock.nsecsElapsed()) / 1e6;
    constexpr qint64 kLimitMilliseconds = 120 * 1000;
    while (watch.paintedMs < 0 && clock.elapsed() < kLimitMilliseconds)
        QApplication::processEvents();
    settle();
    figures.settledMs = double(clock.nsecsElapsed()) / 1e6;
    ping.stop();
    view.viewport()->removeEventFilter(&watch);
    figures.paintedMs = watch.paintedMs;
    figures.longestStallMs = double(std::max(longest, sinceTick.nsecsElapsed())) / 1e6;
    figures.longestStallAfterPaintMs = double(longestAfterPaint) / 1e6;
    figures.stallsAfterPaint = stallsAfterPaint;
    return figures;
}

QString pasteFigures(const PasteFigures &figures)
{
    return QStringLiteral("handled %1 ms, painted %2 ms, settled %3 ms, longest stall %4 ms "
                          "(x%5 of a 16 ms frame); after the first paint: longest stall %6 ms, "
                          "%7 stalls over a frame")
        .arg(figures.handledMs, 0, 'f', 1)
        .arg(figures.paintedMs, 0, 'f', 1)
        .arg(figures.settledMs, 0, 'f', 1)
        .arg(figures.longestStallMs, 0, 'f', 1)
        .arg(figures.longestStallMs / kFrameMs, 0, 'f', 1)
        .arg(figures.longestStallAfterPaintMs, 0, 'f', 1)
        .arg(figures.stallsAfterPaint);
}

void typeAll(QTextStream &out, const QString &script, SQLEditor &editor, QsciScintilla &plain,
             QsciScintilla &wrapped, QsciScintilla &bare, const QList<QWidget *> &editors);
int pasteAll(QTextStream &out, UserDefaults &defaults, const QList<QWidget *> &editors);
void typeAtTop(QTextStream &out, UserDefaults &defaults, const QList<QWidget *> &editors);

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    usePrivateRoots(dir);
    QApplication app(argc, argv);
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    QTextStream out(stdout);
    const QString script = makeScript();

    SQLEditor editor(defaults);
    editor.resize(1000, 700);
    editor.setText(script);
    editor.setErrorRanges(underlinedRanges(script));
    editor.show();

    QsciScintilla plain;
    fill(plain, script);
    plain.show();

    // Scintilla's own cost of wrapping words and numbering lines, without ours.
    QsciScintilla wrapped;
    fill(wrapped, script);
    wrapped.setWrapMode(QsciScintilla::WrapWord);
    wrapped.setMarginLineNumbers(0, true);
    wrapped.setMarginWidth(0, wrapped.fontMetrics().horizontalAdvance(QStringLiteral("_9999")));
    wrapped.show();

    QAccessible::installFactory(bareAccessible);
    QsciScintilla bare;
    bare.setObjectName(kBareName);
    fill(bare, script);
    // Nobody listens: no notice after a change, so QScintilla counts nothing for it.
    bare.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, QsciScintillaBase::SC_MOD_BEFOREINSERT);
    bare.show();

    const QList<QWidget *> editors {&editor, &plain, &wrapped, &bare};
    const QStringList arguments = QCoreApplication::arguments();
    const bool pasteOnly = arguments.contains(QStringLiteral("--paste"));
    const bool topOnly = arguments.contains(QStringLiteral("--top"));
    if (!pasteOnly && !topOnly)
        typeAll(out, script, editor, plain, wrapped, bare, editors);
    if (!pasteOnly)
        typeAtTop(out, defaults, editors);
    return topOnly ? 0 : pasteAll(out, defaults, editors);
}

namespace {
void typeAll(QTextStream &out, const QString &script, SQLEditor &editor, QsciScintilla &plain,
             QsciScintilla &wrapped, QsciScintilla &bare, const QList<QWidget *> &editors)
{
    out << "script: " << script.toUtf8().size() << " bytes, " << kUnderlined
        << " underlined ranges, " << kKeystrokes << " keystrokes\n";
    const Spread peer = typeAlone(plain, plain, editors);
    const Spread wrapping = typeAlone(wrapped, wrapped, editors);
    const Spread spared = typeAlone(bare, bare, editors);
    const Spread ours = typeAlone(editor, *editor.textView(), editors);
    out << QStringLiteral("plain QScintilla: median %1 ms, max %2 ms\n")
               .arg(peer.median, 0, 'f', 2)
               .arg(peer.max, 0, 'f', 2);
    out << "QScintilla wrapping words, numbered lines: " << figures(wrapping, peer) << "\n";
    out << "QScintilla spared its accessibility walks: " << figures(spared, peer) << "\n";
    out << "SQL editor: " << figures(ours, peer)
        << QStringLiteral("; x%1 of the spared one's\n")
               .arg(ours.median / std::max(spared.median, 1e-6), 0, 'f', 1);
}

void typeAtTop(QTextStream &out, UserDefaults &defaults, const QList<QWidget *> &editors)
{
    const QString script = makeScript(kPasteBytes);
    SQLEditor editor(defaults);
    editor.resize(1000, 700);
    editor.setText(script);
    QString hostText = script;
    QObject::connect(&editor, &SQLEditor::textEdited,
                     [&hostText](const QString &text) { hostText = text; });
    editor.show();
    QsciScintilla peer;
    fill(peer, script);
    wrapLikeOurs(peer);
    peer.show();
    QList<QWidget *> typing = editors;
    typing << &editor << &peer;
    out << "top of a script of " << script.toUtf8().size() << " bytes, " << kKeystrokes
        << " keystrokes\n";
    out.flush();
    const Spread peerSpread = typeAlone(peer, peer, typing, placeCaretAtStart);
    const Spread ours = typeAlone(editor, *editor.textView(), typing, placeCaretAtStart);
    out << QStringLiteral("at the top, QScintilla wrapping words, numbered lines: median %1 ms, "
                          "max %2 ms\n")
               .arg(peerSpread.median, 0, 'f', 2)
               .arg(peerSpread.max, 0, 'f', 2);
    out << "at the top, SQL editor: " << figures(ours, peerSpread, QStringLiteral("wrapping one"))
        << "\n";
    out.flush();
}

int pasteAll(QTextStream &out, UserDefaults &defaults, const QList<QWidget *> &editors)
{
    const QString pasted = makeScript(kPasteBytes);
    SQLEditor pasteEditor(defaults);
    pasteEditor.resize(1000, 700);
    pasteEditor.show();
    QsciScintilla pastePeer;
    fill(pastePeer, QString());
    pastePeer.setWrapMode(QsciScintilla::WrapWord);
    pastePeer.setMarginLineNumbers(0, true);
    pastePeer.setMarginWidth(0, pastePeer.fontMetrics().horizontalAdvance(QStringLiteral("_9999")));
    // Shown annotations make Scintilla lay out every pasted line at once; neither has any.
    pastePeer.SendScintilla(QsciScintillaBase::SCI_ANNOTATIONSETVISIBLE,
                            QsciScintillaBase::ANNOTATION_HIDDEN);
    pastePeer.show();
    QList<QWidget *> pasting = editors;
    pasting << &pasteEditor << &pastePeer;
    out << "paste: " << pasted.toUtf8().size() << " bytes\n";
    out.flush();
    const PasteFigures peerPaste = pasteAlone(pastePeer, pastePeer, pasting, pasted);
    const PasteFigures ourPaste = pasteAlone(pasteEditor, *pasteEditor.textView(), pasting, pasted);
    out << "paste into QScintilla wrapping words, numbered lines: " << pasteFigures(peerPaste)
        << "\n";
    out << "paste into the SQL editor: " << pasteFigures(ourPaste)
        << QStringLiteral("; painted x%1 of the plain editor's\n")
               .arg(ourPaste.paintedMs / std::max(peerPaste.paintedMs, 1e-6), 0, 'f', 1);
    return 0;
}
} // namespace
