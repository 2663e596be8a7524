#pragma once

#include "core/editor/SQLCompletionKind.h"

#include <QColor>

namespace vantorel {

// The colour of a completion kind's icon, shared by every list that shows completion items
// (the editor's popup, the chat composer's inline list). Pure.
QColor tint(SQLCompletionKind kind, bool dark);

} // namespace vantorel
