#pragma once

#include "core/editor/ReadOnlyStatement.h"

#include <QStringView>

namespace vantorel {

// The first filter on SQL a model wants to run: the editor's lexical read test, so both roads
// judge a statement alike. The database's read-only mode is the second, stronger one.
inline bool isReadOnlySQL(QStringView sql)
{
    return isReadOnlyStatement(sql);
}

// Whether the text holds a COMMIT, a ROLLBACK or a SAVE TRANSACTION of its own (literals,
// comments and quoted names aside), which would end a transaction meant to be rolled back.
bool controlsTransaction(QStringView sql);

} // namespace vantorel
