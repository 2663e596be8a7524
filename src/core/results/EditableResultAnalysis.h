#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/FKTarget.h"
#include "core/database/QueryColumn.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

class SchemaIndexStore;

// Where a result's edits go: the one table it selects from, which result column is which of
// its columns, and its key. Only results carrying every key column get one.
struct EditableResult
{
    QString schema;
    QString table;
    QHash<qint64, ColumnInfo> columnByResultIndex;
    QList<ColumnInfo> pkColumns;
    // The table has inheritance children, whose rows the result may show under keys that
    // repeat: a write must then make sure its key names one row.
    bool keysMayRepeat = false;

    bool operator==(const EditableResult &) const = default;
};

// The table a plain single-table SELECT names (schema absent when unqualified).
struct SelectedTable
{
    std::optional<QString> schema;
    QString table;

    bool operator==(const SelectedTable &) const = default;
};

// One item of a select list as far as column mapping goes.
struct SelectItem
{
    enum class Kind { star, column, expression };
    Kind kind = Kind::expression;
    // For a column: the referenced column's name, and whether it was quoted (exact) or not
    // (matched without regard to ASCII case).
    QString column;
    bool columnQuoted = false;
    // The alias given with or without AS.
    std::optional<QString> alias;
    bool aliasQuoted = false;

    bool operator==(const SelectItem &) const = default;
};

namespace EditableResultAnalysis {

// ASCII-only lower case, so UTF-16 offsets of the text stay those of the original.
QString asciiLower(const QString &text);
std::optional<qsizetype> findKeyword(const QString &lowerText, const QString &word);
QString cutTableReference(const QString &tail);
std::optional<SelectedTable> parseQualifiedName(const QString &reference);
std::optional<SelectedTable> parseEditableSelect(const QString &sql);
// The items between SELECT and FROM of a statement parseEditableSelect accepts; empty when
// there are none to read.
QList<SelectItem> selectList(const QString &sql);

} // namespace EditableResultAnalysis

// The editable answer for a result, or none: read-only, not a plain single-table SELECT, the
// table unknown, ambiguous or not loaded yet (its columns are asked for), or a key column not
// carried through under its own name.
std::optional<EditableResult> detectEditableResult(const QString &sql,
                                                   const QList<QueryColumn> &columns,
                                                   SchemaIndexStore &store, bool readOnly);
// Result column position to the foreign-key target of the table column it carries; views
// count too. Empty whenever anything is unknown.
QHash<qint64, FKTarget> detectResultForeignKeys(const QString &sql,
                                                const QList<QueryColumn> &columns,
                                                SchemaIndexStore &store);

} // namespace vantorel
