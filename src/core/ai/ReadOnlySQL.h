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

} // namespace vantorel
