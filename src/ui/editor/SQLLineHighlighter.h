#pragma once

#include "core/editor/SQLTokenizer.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <limits>
#include <vector>

class QsciScintillaBase;

namespace vantorel {

// Colours an editor's SQL line by line and keeps it coloured edit by edit, with the styles of
// SQLHighlighter. The lexical state at each line's start is kept, so an edit restyles the lines
// it touched and goes on only while the state at the next line's start differs from the kept
// one: typing in a long script costs a line or two, not the script.
//
// With a slice size, a change is coloured a slice of that many bytes at once and the rest in
// slices from the event loop (a paste of megabytes would hold the window still for as long as
// the whole text takes). Until a slice reaches them, the lines further on keep the colours
// they had; lines a paint needs close to the coloured ones are coloured for it.
class SQLLineHighlighter
{
public:
    static constexpr qsizetype kWhole = std::numeric_limits<qsizetype>::max();
    // A few milliseconds of colouring in a release build.
    static constexpr qsizetype kSliceBytes = 128 * 1024;
    // How far past the coloured lines a paint's request is still answered at once.
    static constexpr qsizetype kPaintReachSlices = 4;

    explicit SQLLineHighlighter(QsciScintillaBase &editor, qsizetype sliceBytes = kWhole);

    void restyleAll();
    // After Scintilla inserted or deleted text at a byte position, with the lines it added
    // (negative when it removed some).
    void textChanged(long position, long linesAdded);
    // Lines wait for a slice.
    bool isPending() const { return m_pendingLine >= 0; }
    // Colours what waits, at once.
    void finish();

private:
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
    // Restyles from a line on, at least to lastTouched, and on while the states differ.
    void restyleFrom(long line, long lastTouched);
    // Restyles the waiting lines: at least through line, up to budget bytes beyond it.
    void work(long line, qsizetype budget);
    // Scintilla asks for the text up to a byte position to be styled (to paint or lay it out).
    void styleNeeded(long position);
    // Appends the styles of one line to m_styles; returns the state it leaves.
    SQLLexState styleLine(long line, const SQLLexState &from);
    // Appends the styles of m_tokens over a line's bytes.
    void styleTokens(const QString &text, long lineStart, long length);

    QsciScintillaBase &m_editor;
    const qsizetype m_sliceBytes;
    SQLLexicalRules m_rules;
    // The state at each line's start, one per line of the editor. Up to the first waiting
    // line they hold for the text as it is; from there on, for the text as it was.
    std::vector<SQLLexState> m_lineStates;
    // The first line whose colours wait for a slice, or -1; the slices go on at least through
    // m_pendingThrough, then while the states differ.
    long m_pendingLine = -1;
    long m_pendingThrough = -1;
    QTimer m_slices;
    // Reused between lines.
    QList<SQLToken> m_tokens;
    QByteArray m_styles;
};

} // namespace vantorel
