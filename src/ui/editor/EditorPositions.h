#pragma once

#include <QtGlobal>

class QsciScintillaBase;

namespace vantorel {

// The one place that converts editor positions: QScintilla counts UTF-8 bytes, everything
// above it counts UTF-16 units of the QString. Positions are clamped to the text. The editor
// keeps a UTF-16 line index while an object of this class lives.
class EditorPositions
{
public:
    explicit EditorPositions(QsciScintillaBase &editor);
    ~EditorPositions();
    EditorPositions(const EditorPositions &) = delete;
    EditorPositions &operator=(const EditorPositions &) = delete;

    // Builds Scintilla's UTF-16 index again from the text, for when its count went wrong.
    void rebuildIndex();

    qsizetype utf16Length() const;
    qsizetype byteLength() const;
    // A position inside a surrogate pair gives the start of its character.
    qsizetype bytePosition(qsizetype utf16) const;
    // The same for a position known to lie within the text, without counting its length.
    qsizetype bytePositionInText(qsizetype utf16) const;
    qsizetype utf16Position(qsizetype byte) const;

    // Converts non-decreasing UTF-16 positions, stepping on from the last one, so a whole
    // sorted list (a token list) costs one pass over the text.
    class ForwardWalk
    {
    public:
        explicit ForwardWalk(const EditorPositions &positions);
        qsizetype bytePosition(qsizetype utf16);

    private:
        const EditorPositions &m_positions;
        qsizetype m_utf16 = 0;
        qsizetype m_byte = 0;
        qsizetype m_length = 0;
    };

private:
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;

    QsciScintillaBase &m_editor;
};

} // namespace vantorel
