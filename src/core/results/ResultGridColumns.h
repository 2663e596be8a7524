#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/FKTarget.h"
#include "core/database/QueryColumn.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

// The width key every SQL result grid of one connection shares, so widths the user gave a
// column name carry over from one result to the next.
QString sqlResultWidthsKey(const QUuid &connectionID);

// Why a result shown read-only cannot be edited.
QString readOnlyResultReason(bool connectionReadOnly);

// One ColumnInfo per result column, numbered from 1, typed by the catalogue's name of its type,
// and a foreign key exactly where foreignKeys (by result position) has a target. Nothing else
// about the table is claimed: no key, no NOT NULL, no default.
QList<ColumnInfo> resultGridColumns(const QList<QueryColumn> &columns,
                                    const QHash<qint64, FKTarget> &foreignKeys);

// The first result column named exactly columnName (case counts); none when absent.
std::optional<qsizetype> firstColumnNamed(const QList<QueryColumn> &columns,
                                          const QString &columnName);

} // namespace vantorel
