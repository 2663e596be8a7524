#pragma once

class QObject;

namespace vantorel::EditorAccessibility {

// QScintilla's accessible for an editor turns the caret's byte position into a character count
// by walking the text from its start on every caret move, so each key costs a walk over a long
// script. While no assistive technology listens, the SQL text view gets a plain widget
// accessible instead; as soon as one starts listening those are dropped, and QScintilla's full
// text accessible is made on the next query.
void useLightAccessibleUntilListened();

// Whether assistive technology listens (or did since the editor's accessible came in).
bool isListened();

// Whether the plain accessible stands in for object's text accessible.
bool standsInFor(QObject *object);

} // namespace vantorel::EditorAccessibility
