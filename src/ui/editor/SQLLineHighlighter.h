#pragma once

#include "core/editor/SQLTokenizer.h"

#include <QByteArray>
#include <QList>

#include <vector>

class QsciScintillaBase;

namespace vantorel {

// Colours an editor's SQL line by line and keeps it coloured edit by edit, with the styles of
// SQLHighlighter. The lexical state at each line's start is kept, so an edit restyles the lines
// it touched and goes on only while the state at the next line's start differs from the kept
// one: typing in a long script costs a line or two, not the script.
class SQLLineHighlighter
{
public:
    explicit SQLLineHighlighter(QsciScintillaBase &editor);

    void restyleAll();
    // After Scintilla inserted or deleted text at a byte position, with the lines it added
    // (negative when it removed some).
    void textChanged(long position, long linesAdded);

private:
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
    // Restyles from a line on, at least to lastTouched, and on while the states differ.
    void restyleFrom(long line, long lastTouched);
    // Appends the styles of one line to m_styles; returns the state it leaves.
    SQLLexState styleLine(long line, const SQLLexState &from);
    // Appends the styles of m_tokens over a line's bytes.
    void styleTokens(const QString &text, long lineStart, long length);

    QsciScintillaBase &m_editor;
    SQLLexicalRules m_rules;
    // The state at each line's start, one per line of the editor.
    std::vector<SQLLexState> m_lineStates;
    // Reused between lines.
    QList<SQLToken> m_tokens;
    QByteArray m_styles;
};

} // namespace vantorel
