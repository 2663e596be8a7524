/*
 * Brings one Scintilla indicator into line with a wanted list of byte runs while sending few
 * messages. mark reads the present runs through marked and subtracts the lists from each other
 * with without, giving stale and missing runs; it then changes just those or rewrites everything
 * from the first difference. Runs are half-open, and the subtraction relies on sorted, disjoint
 * lists, the form merged returns.
 */
#include "EditorIndicators.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <climits>

namespace vantorel::EditorIndicators {

namespace {

using Base = QsciScintillaBase;

} // namespace

QList<ByteRun> merged(QList<ByteRun> runs)
{
    std::sort(runs.begin(), runs.end(),
              [](const ByteRun &a, const ByteRun &b) { return a.start < b.start; });
    QList<ByteRun> joined;
    for (const ByteRun &run : std::as_const(runs)) {
        if (run.end <= run.start)
            continue;
        // Touching runs join too: {0,3} and {3,5} become {0,5}. The max keeps a run that contains
        // the next from shrinking: {0,9} followed by {2,4} stays {0,9}.
        if (!joined.isEmpty() && run.start <= joined.last().end)
            joined.last().end = std::max(joined.last().end, run.end);
        else
            joined.append(run);
    }
    return joined;
}

QList<ByteRun> without(const QList<ByteRun> &a, const QList<ByteRun> &b)
{
    QList<ByteRun> rest;
    qsizetype j = 0;
    for (const ByteRun &run : a) {
        long start = run.start;
        while (j < b.size() && b[j].end <= start)
            ++j;
        // k restarts at j because one run of b can reach into several runs of a. For {0,10}
        // without {2,4} and {6,12}, this keeps {0,2} and {4,6}; start then becomes 12, so nothing
        // is left over.
        for (qsizetype k = j; k < b.size() && b[k].start < run.end; ++k) {
            if (b[k].start > start)
                rest.append({start, b[k].start});
            start = std::max(start, b[k].end);
        }
        if (start < run.end)
            rest.append({start, run.end});
    }
    return rest;
}

QList<ByteRun> marked(QsciScintillaBase &editor, int indicator)
{
    QList<ByteRun> runs;
    const long length = editor.SendScintilla(Base::SCI_GETLENGTH);
    long position = 0;
    // Scintilla joins neighbouring runs of one value, so marked and unmarked runs alternate.
    bool on = editor.SendScintilla(Base::SCI_INDICATORVALUEAT, indicator, 0L) != 0;
    while (position < length) {
        // Zero when the indicator was never set on this document.
        const long end = editor.SendScintilla(Base::SCI_INDICATOREND, indicator, position);
        if (end <= position)
            break;
        if (on)
            runs.append({position, end});
        on = !on;
        position = end;
    }
    return runs;
}

void mark(QsciScintillaBase &editor, int indicator, const QList<ByteRun> &wanted)
{
    const QList<ByteRun> current = marked(editor, indicator);
    if (current == wanted)
        return;
    const QList<ByteRun> stale = without(current, wanted);
    const QList<ByteRun> missing = without(wanted, current);
    // The clear and fill messages below act on the current indicator, so it has to be chosen
    // first.
    editor.SendScintilla(Base::SCI_SETINDICATORCURRENT, indicator);
    // Typing in front of marks that keep their offsets moves every one after it: clearing
    // all from the first difference on and marking those afresh takes half the calls.
    const long from = std::min(stale.isEmpty() ? LONG_MAX : stale.first().start,
                               missing.isEmpty() ? LONG_MAX : missing.first().start);
    const auto after = std::find_if(wanted.cbegin(), wanted.cend(),
                                    [from](const ByteRun &run) { return run.end > from; });
    // Compares one call per differing run with one clear plus a fill per remaining wanted run.
    // Three marks of three bytes, each moved by one, give three stale and three missing runs: 6 >
    // 3 + 1, so the tail is rewritten.
    if (stale.size() + missing.size() > (wanted.cend() - after) + 1) {
        const long length = editor.SendScintilla(Base::SCI_GETLENGTH);
        editor.SendScintilla(Base::SCI_INDICATORCLEARRANGE, from, length - from);
        for (auto run = after; run != wanted.cend(); ++run) {
            // A run that begins before from is already marked up to there, so only its rest is
            // filled.
            const long start = std::max(run->start, from);
            editor.SendScintilla(Base::SCI_INDICATORFILLRANGE, start, run->end - start);
        }
        return;
    }
    for (const ByteRun &run : stale)
        editor.SendScintilla(Base::SCI_INDICATORCLEARRANGE, run.start, run.end - run.start);
    for (const ByteRun &run : missing)
        editor.SendScintilla(Base::SCI_INDICATORFILLRANGE, run.start, run.end - run.start);
}

} // namespace vantorel::EditorIndicators
