#pragma once

#include "core/database/DatabaseEngine.h"
#include "core/editor/SQLStatement.h"
#include "core/editor/TextRange.h"

#include <QList>
#include <QString>

namespace vantorel {

// What Ctrl+Return in a SQL tab's editor runs: the statements of a non-empty selection, with
// their places in the whole text; else the statement the caret is in or just after (a caret
// past the last one runs the last). Pieces of nothing but comments are left out. The text is
// cut as the engine's server reads it, so that what runs is the statement the server sees.
QList<SQLStatement> statementsToRun(const QString &text, const TextRange &selection,
                                    DatabaseEngine engine);

} // namespace vantorel
