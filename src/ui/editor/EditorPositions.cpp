#include "EditorPositions.h"

#include <Qsci/qsciscintillabase.h>

namespace vantorel {

namespace {

constexpr unsigned long kUtf16Index = QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16;

bool isContinuation(const char *bytes, long from, long to)
{
    for (long i = from; i < to; ++i) {
        if ((uchar(bytes[i]) & 0xC0) != 0x80)
            return false;
    }
    return true;
}

// The bytes of a UTF-8 character starting at bytes[at]; a byte that starts none is one.
long characterBytes(const char *bytes, long at, long length)
{
    const uchar lead = uchar(bytes[at]);
    const long width = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (width == 1 || at + width > length || !isContinuation(bytes, at + 1, at + width))
        return 1;
    return width;
}

// The bytes the first units of a line take. Units that end inside a surrogate pair stop at
// the start of its character (Scintilla's own walk would run to the end of the text).
long bytesOfUnits(const char *bytes, long length, qsizetype units)
{
    long at = 0;
    while (units > 0 && at < length) {
        const long width = characterBytes(bytes, at, length);
        const qsizetype unitsOfCharacter = width == 4 ? 2 : 1;
        if (unitsOfCharacter > units)
            break;
        at += width;
        units -= unitsOfCharacter;
    }
    return at;
}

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

void EditorPositions::rebuildIndex()
{
    // Scintilla builds the index anew only for a first use: give back every use, this
    // object's and the kept one among them, then take them again.
    int uses = 0;
    while (send(QsciScintillaBase::SCI_GETLINECHARACTERINDEX) & kUtf16Index) {
        send(QsciScintillaBase::SCI_RELEASELINECHARACTERINDEX, kUtf16Index);
        ++uses;
    }
    for (int use = 0; use < uses; ++use)
        send(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX, kUtf16Index);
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
    return bytePositionInText(std::clamp<qsizetype>(utf16, 0, utf16Length()));
}

qsizetype EditorPositions::bytePositionInText(qsizetype utf16) const
{
    const long line = send(QsciScintillaBase::SCI_LINEFROMINDEXPOSITION, utf16, kUtf16Index);
    const long lineByte = send(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long lineUtf16 = send(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, line, kUtf16Index);
    if (utf16 == lineUtf16)
        return lineByte;
    const long lineBytes = send(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1) - lineByte;
    const auto *bytes = reinterpret_cast<const char *>(
        send(QsciScintillaBase::SCI_GETRANGEPOINTER, lineByte, lineBytes));
    return lineByte + bytesOfUnits(bytes, lineBytes, utf16 - lineUtf16);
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
