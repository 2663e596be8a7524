#pragma once

#include <QList>

class QsciScintillaBase;

namespace vantorel {

// An editor's indicator set on exactly a list of byte runs, touching only the bytes whose mark
// differs: after an edit, most of the marks Scintilla carried along are still where they belong.
namespace EditorIndicators {

struct ByteRun
{
    long start = 0;
    long end = 0;

    friend bool operator==(const ByteRun &, const ByteRun &) = default;
};

// Sorted, with runs that overlap or touch joined and empty ones dropped.
QList<ByteRun> merged(QList<ByteRun> runs);
// The parts of the runs of a that b does not cover; both merged.
QList<ByteRun> without(const QList<ByteRun> &a, const QList<ByteRun> &b);
// The runs of bytes the indicator marks now, merged.
QList<ByteRun> marked(QsciScintillaBase &editor, int indicator);
// Marks the wanted runs (merged) and nothing else.
void mark(QsciScintillaBase &editor, int indicator, const QList<ByteRun> &wanted);

} // namespace EditorIndicators

} // namespace vantorel
