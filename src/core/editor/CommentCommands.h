#pragma once

#include "TextRange.h"

#include <QString>

namespace vantorel {

// A text after a comment command, with the selection to show in it.
struct CommentEdit
{
    QString text;
    TextRange selection;

    friend bool operator==(const CommentEdit &, const CommentEdit &) = default;
};

// Comments the lines the selection touches with "-- " at their common indentation, or, when
// every non-blank one is commented already, takes one marker (and one space after it) off
// each. Blank lines stay as they are; a selection of blank lines only changes nothing. The
// selection keeps its start and grows or shrinks by the markers. Lines end at LF, CRLF or a
// lone CR. The selection is cut to the text first.
CommentEdit toggleLineComment(const QString &text, TextRange selection);

// Wraps the selection, or the caret's line without its line end, in "/* " and " */"; when that
// stretch already is one block comment (blanks around it allowed), unwraps it instead. The
// replacement comes back selected.
CommentEdit toggleBlockComment(const QString &text, TextRange selection);

} // namespace vantorel
