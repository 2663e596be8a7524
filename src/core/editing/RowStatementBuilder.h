#pragma once

#include "RowFieldEdit.h"
#include "RowIdentity.h"
#include "RowStatement.h"
#include "core/database/CellText.h"
#include "core/database/SQLDialect.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// Writes the row editor's statements for one table in one dialect: a pure function of its
// inputs, so every statement can be checked as text. Names are quoted by the dialect, values
// are bound; the server-time sentinel becomes the dialect's current-timestamp expression.
class RowStatementBuilder
{
public:
    RowStatementBuilder(SQLDialectPtr dialect, QString schema, QString table);

    // PostgreSQL, a table with inheritance children, rows read without their tables' oids:
    // each key predicate also requires that its key names exactly one row of the hierarchy.
    void setGuardsSharedKeys(bool guards) { m_guardsSharedKeys = guards; }

    // The predicate selecting the row; appends its binds. Throws RowEditError: noIdentity for
    // an empty key, server for a NULL key value.
    QString whereClause(const RowIdentity &identity, BindValues &binds) const;
    // changes: the edits to write, in order (the caller keeps only real changes).
    RowStatement update(const QList<RowFieldEdit> &changes, const RowIdentity &identity,
                        const ReadBackColumns &readBack) const;
    RowStatement remove(const QList<RowIdentity> &identities) const;
    RowStatement insert(const QList<RowFieldEdit> &fields, const ReadBackColumns &readBack) const;
    RowStatement select(const ReadBackColumns &columns, const RowIdentity &identity) const;

    // Where the row is after update(changes, before): a key with the edited key values
    // swapped in, or the physical id the statement returned in row. Absent when that cannot
    // be known (a key set to the server's time, no row returned).
    std::optional<RowIdentity> identityAfterUpdate(const QList<RowFieldEdit> &changes,
                                                   const RowIdentity &before,
                                                   const RowStatement &statement,
                                                   const std::optional<Row> &row) const;

    // Console texts: "UPDATE schema.table", and the same followed by " (3 fields)".
    QString consoleLabel(const char *verb) const;
    QString consoleLabel(const char *verb, qsizetype count, const char *noun) const;

private:
    QString qualifiedTable() const;
    QString encodedValue(const RowFieldEdit &field, BindValues &binds) const;
    std::optional<QString> boundValue(const RowFieldEdit &field) const;
    QString placeholder(const QString &type, BindValues &binds, const QString &value) const;
    QString rowIDPredicate(const RowIdentity &identity, BindValues &binds) const;
    QString keyPredicate(const RowIdentity &identity, BindValues &binds) const;
    // "tableoid = $n::oid AND " for a row whose table's oid is known.
    QString tablePin(const RowIdentity &identity, BindValues &binds) const;
    QString textColumns(const ReadBackColumns &columns) const;
    bool pinsTable() const;

    SQLDialectPtr m_dialect;
    QString m_schema;
    QString m_table;
    bool m_guardsSharedKeys = false;
};

} // namespace vantorel
