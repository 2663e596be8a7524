#pragma once

#include <QHash>
#include <QString>

class QUuid;

namespace vantorel {

class UserDefaults;

// Every key of remembered grid column widths starts with this.
inline const QString kGridWidthsPrefix = QStringLiteral("DataGrid.widths.");

// The key of one table's remembered widths: the prefix, the connection's upper-case UUID, the
// schema and the table, joined by dots. A ".", "/", "\" or "%" inside a name is written as its
// %XX code, so names with dots never share a key with other tables and the settings file never
// reads a name as a group.
QString gridWidthsKey(const QUuid &connectionId, const QString &schema, const QString &table);

// Records one column's width under key, keeping the other columns' widths. A stored value that
// is not a dictionary of numbers is replaced. An empty key names no entry: nothing is written.
void saveGridColumnWidth(UserDefaults &defaults, const QString &column, const QString &key,
                         double width);

// The widths stored under key, column name to width; empty when nothing is stored or the
// stored value is not a dictionary of numbers.
QHash<QString, double> persistedGridWidths(const UserDefaults &defaults, const QString &key);

} // namespace vantorel
