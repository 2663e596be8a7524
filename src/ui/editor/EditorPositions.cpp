#include "EditorPositions.h"

#include <Qsci/qsciscintillabase.h>

namespace vantorel {

namespace {

constexpr unsigned long kUtf16Index = QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16;

} // namespace

EditorPositions::EditorPositions(QsciScintillaBase &editor) : m_editor(editor)
{
    // Scintilla counts the index's users and builds it, a pass over the whole text, only for
    // the first; it then keeps it up to date through every edit. The first conversion on an
    // editor takes one use that it never gives back, so later ones never rebuild it. Only a
    // UTF-8 document holds an index: before the editor is one there is no use to keep.
    static const char *const kKeptIndex = "vantorelKeepsUtf16Index";
    if (!editor.property(kKeptIndex).toBool()) {
        send(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX, kUtf16Index);
        if (send(QsciScintillaBase::SCI_GETLINECHARACTERINDEX) & kUtf16Index)
            editor.setProperty(kKeptIndex, true);
    }
    send(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX, kUtf16Index);
}

EditorPositions::~EditorPositions()
{
    send(QsciScintillaBase::SCI_RELEASELINECHARACTERINDEX, kUtf16Index);
}

long EditorPositions::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return m_editor.SendScintilla(message, wParam, lParam);
}

qsizetype EditorPositions::byteLength() const
{
    return send(QsciScintillaBase::SCI_GETLENGTH);
}

qsizetype EditorPositions::utf16Length() const
{
    // The last line's start from the index and the units of that line alone, not a count
    // over the whole text.
    const long bytes = long(byteLength());
    const long lastLine = send(QsciScintillaBase::SCI_LINEFROMPOSITION, bytes);
    const long lineByte = send(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine);
    const long lineUtf16
        = send(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, lastLine, kUtf16Index);
    return lineUtf16 + send(QsciScintillaBase::SCI_COUNTCODEUNITS, lineByte, bytes);
}

qsizetype EditorPositions::bytePosition(qsizetype utf16) const
{
    const qsizetype target = std::clamp<qsizetype>(utf16, 0, utf16Length());
    const long line = send(QsciScintillaBase::SCI_LINEFROMINDEXPOSITION, target, kUtf16Index);
    const long lineByte = send(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long lineUtf16 = send(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, line, kUtf16Index);
    if (target == lineUtf16)
        return lineByte;
    return send(QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS, lineByte,
                long(target - lineUtf16));
}

qsizetype EditorPositions::utf16Position(qsizetype byte) const
{
    const qsizetype target = std::clamp<qsizetype>(byte, 0, byteLength());
    const long line = send(QsciScintillaBase::SCI_LINEFROMPOSITION, target);
    const long lineByte = send(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long lineUtf16 = send(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, line, kUtf16Index);
    return lineUtf16 + send(QsciScintillaBase::SCI_COUNTCODEUNITS, lineByte, long(target));
}

EditorPositions::ForwardWalk::ForwardWalk(const EditorPositions &positions)
    : m_positions(positions), m_length(positions.utf16Length())
{ }

qsizetype EditorPositions::ForwardWalk::bytePosition(qsizetype utf16)
{
    const qsizetype target = std::clamp<qsizetype>(utf16, 0, m_length);
    if (target < m_utf16)
        return m_positions.bytePosition(target); // out of order: no walking back
    if (target > m_utf16) {
        m_byte = m_positions.send(QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS, m_byte,
                                  long(target - m_utf16));
        m_utf16 = target;
    }
    return m_byte;
}

} // namespace vantorel
