/*
 * Turns row edits and identities into SQL text with a matching list of binds. Each statement fills
 * one bind list from left to right: a value is appended and the list's new size becomes its
 * placeholder number, so the parts must be encoded in the order in which they stand in the SQL.
 * Predicates come from the primary key or the physical row id, and on PostgreSQL may be pinned to
 * one table of a hierarchy. The cell counts recorded in an update statement tell
 * identityAfterUpdate where the new row id stands in the returned row.
 */
#include "RowStatementBuilder.h"

#include "CanonicalText.h"
#include "RowEditError.h"
#include "ServerTimeSentinel.h"

namespace vantorel {

namespace {

bool isServerTime(const std::optional<QString> &value)
{
    return value && canonicallyEqual(*value, serverTimeSentinel());
}

QString plural(qsizetype n, const char *word)
{
    // Gives "1 row", but "0 rows" and "2 rows".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(word)
        + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

RowStatementBuilder::RowStatementBuilder(SQLDialectPtr dialect, QString schema, QString table)
    : m_dialect(std::move(dialect)), m_schema(std::move(schema)), m_table(std::move(table))
{ }

QString RowStatementBuilder::whereClause(const RowIdentity &identity, BindValues &binds) const
{
    // Both branches throw rather than return a predicate for an identity that holds no key or row
    // id.
    if (identity.kind() == RowIdentity::Kind::ctid)
        return rowIDPredicate(identity, binds);
    return keyPredicate(identity, binds);
}

RowStatement RowStatementBuilder::update(const QList<RowFieldEdit> &changes,
                                         const RowIdentity &identity,
                                         const ReadBackColumns &readBack) const
{
    RowStatement statement;
    QStringList items;
    // The SET values are encoded before the predicate, as they precede it in the SQL: two bound
    // changes take placeholders 1 and 2, and a single key column then takes 3.
    for (const RowFieldEdit &change : changes)
        items.append(m_dialect->quoteIdentifier(change.column.name) + QStringLiteral(" = ")
                     + encodedValue(change, statement.binds));
    const QString predicate = whereClause(identity, statement.binds);

    QStringList lines = {QStringLiteral("UPDATE ") + qualifiedTable(),
                         QStringLiteral("SET ") + items.join(QStringLiteral(", ")),
                         QStringLiteral("WHERE ") + predicate};
    // Without RETURNING, returnsRow stays false, which tells runUpdate to read the row again.
    if (m_dialect->supportsReturning()) {
        QStringList cells;
        // An empty list would add an empty cell and leave a stray comma before the row id.
        if (!readBack.isEmpty())
            cells.append(textColumns(readBack));
        // A physical id moves with every update, so the new one comes back for the next save.
        const std::optional<QString> rowID = m_dialect->rowIdentitySelectExpr();
        // Requested even when no columns are read back. The id goes after them, and tableoid last,
        // as identityAfterUpdate expects.
        if (identity.kind() == RowIdentity::Kind::ctid && rowID) {
            cells.append(*rowID);
            statement.rowIDCells = 1;
            if (pinsTable()) {
                cells.append(QStringLiteral("tableoid::text"));
                statement.rowIDCells = 2;
            }
        }
        if (!cells.isEmpty()) {
            lines.append(QStringLiteral("RETURNING ") + cells.join(QStringLiteral(", ")));
            statement.returnsRow = true;
            statement.readBackCells = readBack.size();
        }
    }
    statement.sql = lines.join(QLatin1Char('\n'));
    return statement;
}

RowStatement RowStatementBuilder::remove(const QList<RowIdentity> &identities) const
{
    RowStatement statement;
    QStringList predicates;
    // All predicates share one bind list, so two single-column keys take placeholders 1 and 2. The
    // parentheses hold the AND terms of each row together between the ORs. The list must not be
    // empty, which runDelete checks.
    for (const RowIdentity &identity : identities)
        predicates.append(QLatin1Char('(') + whereClause(identity, statement.binds)
                          + QLatin1Char(')'));
    statement.sql = QStringLiteral("DELETE FROM ") + qualifiedTable() + QLatin1Char('\n')
        + QStringLiteral("WHERE ") + predicates.join(QStringLiteral(" OR "));
    return statement;
}

RowStatement RowStatementBuilder::insert(const QList<RowFieldEdit> &fields,
                                         const ReadBackColumns &readBack) const
{
    RowStatement statement;
    QString body;
    if (fields.isEmpty()) {
        // A column list and VALUES with nothing in them are not valid in every engine, so the
        // dialect supplies the clause.
        body = m_dialect->emptyRowInsertClause();
    } else {
        QStringList columns;
        QStringList values;
        // Names and values grow in step, so the n-th value belongs to the n-th column even where
        // it takes no bind.
        for (const RowFieldEdit &field : fields) {
            columns.append(m_dialect->quoteIdentifier(field.column.name));
            values.append(encodedValue(field, statement.binds));
        }
        body = QLatin1Char('(') + columns.join(QStringLiteral(", ")) + QStringLiteral(")\n")
            + QStringLiteral("VALUES (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    QStringList lines = {QStringLiteral("INSERT INTO ") + qualifiedTable(), body};
    if (!readBack.isEmpty() && m_dialect->supportsReturning()) {
        lines.append(QStringLiteral("RETURNING ") + textColumns(readBack));
        statement.returnsRow = true;
        statement.readBackCells = readBack.size();
    }
    statement.sql = lines.join(QLatin1Char('\n'));
    return statement;
}

RowStatement RowStatementBuilder::select(const ReadBackColumns &columns,
                                         const RowIdentity &identity) const
{
    RowStatement statement;
    const QString predicate = whereClause(identity, statement.binds);
    statement.sql = QStringLiteral("SELECT ") + textColumns(columns) + QLatin1Char('\n')
        + QStringLiteral("FROM ") + qualifiedTable() + QLatin1Char('\n') + QStringLiteral("WHERE ")
        + predicate;
    statement.returnsRow = true;
    statement.readBackCells = columns.size();
    return statement;
}

std::optional<RowIdentity>
RowStatementBuilder::identityAfterUpdate(const QList<RowFieldEdit> &changes,
                                         const RowIdentity &before, const RowStatement &statement,
                                         const std::optional<Row> &row) const
{
    if (before.kind() == RowIdentity::Kind::primaryKey) {
        // Starts from the old key and replaces the edited columns: key (1, 2) with the second
        // column set to 3 becomes (1, 3).
        QList<PKValue> values = before.values();
        for (PKValue &key : values) {
            for (const RowFieldEdit &change : changes) {
                if (!canonicallyEqual(change.column.name, key.column.name))
                    continue;
                // The time is set by the server and not known here, so the row's new key cannot be
                // named.
                if (isServerTime(change.value))
                    return std::nullopt;
                // Takes the text that was bound and not the one typed, so a boolean key is looked
                // up as it was written.
                key.value = boundValue(change);
            }
        }
        // Inheritance never moves a row to another table: it stays where it was read.
        if (before.isQueriedKey())
            return RowIdentity::queriedKey(values);
        return RowIdentity::primaryKey(values, before.tableOID());
    }
    // No new id was asked for, so the old identity is the best one known.
    if (statement.rowIDCells == 0)
        return before;
    // No row means that nothing was updated. With 3 read-back columns and 2 id cells the row must
    // have at least 5 cells: the id is at index 3 and the oid at 4.
    if (!row || row->size() < statement.readBackCells + statement.rowIDCells)
        return std::nullopt;
    const CellText rowID = row->at(statement.readBackCells);
    if (!rowID)
        return std::nullopt;
    // Without a tableoid cell the oid known before the update is kept.
    const std::optional<QString> tableOID
        = statement.rowIDCells == 2 ? row->at(statement.readBackCells + 1) : before.tableOID();
    return RowIdentity::ctid(*rowID, tableOID);
}

QString RowStatementBuilder::consoleLabel(const char *verb) const
{
    return QLatin1String(verb) + QLatin1Char(' ') + m_schema + QLatin1Char('.') + m_table;
}

QString RowStatementBuilder::consoleLabel(const char *verb, qsizetype count, const char *noun) const
{
    return consoleLabel(verb) + QStringLiteral(" (") + plural(count, noun) + QLatin1Char(')');
}

QString RowStatementBuilder::encodedValue(const RowFieldEdit &field, BindValues &binds) const
{
    // NULL and the server time are written into the SQL and take no bind, so placeholders count
    // binds and not fields: for x, NULL, y they are 1, none and 2.
    if (!field.value)
        return QStringLiteral("NULL");
    if (isServerTime(field.value))
        return m_dialect->currentTimestampExpr();
    return placeholder(field.column.dataType, binds, *boundValue(field));
}

std::optional<QString> RowStatementBuilder::boundValue(const RowFieldEdit &field) const
{
    if (!field.value)
        return std::nullopt;
    // A text that reads as a boolean is bound in the dialect's own spelling; any other text goes
    // to the server as it is. The server-time sentinel is not handled here, so callers must test
    // for it first.
    if (canonicallyEqual(field.column.typeName, QStringLiteral("bool"))) {
        if (const std::optional<bool> truth = parseBooleanText(field.value))
            return m_dialect->booleanLiteral(*truth);
    }
    return field.value;
}

QString RowStatementBuilder::placeholder(const QString &type, BindValues &binds,
                                         const QString &value) const
{
    // Appending first makes the list's size the number of this value, counted from 1.
    binds.append(value);
    return m_dialect->bindPlaceholder(int(binds.size()))
        + m_dialect->castSuffix(type).value_or(QString());
}

QString RowStatementBuilder::rowIDPredicate(const RowIdentity &identity, BindValues &binds) const
{
    // Refused here, before an empty id can become a bind.
    if (identity.rowID().isEmpty())
        throw RowEditError::noIdentity();
    // Engines without a physical row id match no row, and take no bind for it either.
    if (!m_dialect->rowIdentityColumn())
        return m_dialect->rowIdentityPredicate(QString());
    // The pin stands before the row id in the SQL, so its value must also be bound first.
    QString pin;
    if (pinsTable()) {
        // A ctid repeats across partitions and child tables: the row's own table, else the
        // named one, so the edit never reaches another table's row.
        if (identity.tableOID()) {
            pin = tablePin(identity, binds);
        } else {
            // The table's name is bound as text, and the regclass cast has the server resolve it
            // to an oid.
            binds.append(qualifiedTable());
            pin = QStringLiteral("tableoid = ") + m_dialect->bindPlaceholder(int(binds.size()))
                + QStringLiteral("::regclass AND ");
        }
    }
    binds.append(identity.rowID());
    return pin + m_dialect->rowIdentityPredicate(m_dialect->bindPlaceholder(int(binds.size())));
}

QString RowStatementBuilder::tablePin(const RowIdentity &identity, BindValues &binds) const
{
    // Callers make sure that the oid is present. The result ends in AND, ready to be put before
    // another predicate.
    binds.append(*identity.tableOID());
    return QStringLiteral("tableoid = ") + m_dialect->bindPlaceholder(int(binds.size()))
        + QStringLiteral("::oid AND ");
}

QString RowStatementBuilder::keyPredicate(const RowIdentity &identity, BindValues &binds) const
{
    // Without a key term the statement would reach every row of the table.
    if (identity.values().isEmpty())
        throw RowEditError::noIdentity();
    // A key is unique only within its own table of an inheritance hierarchy: a row read with
    // its table's oid is pinned to that table.
    const QString pin
        = pinsTable() && identity.tableOID() ? tablePin(identity, binds) : QString();
    QStringList terms;
    for (const PKValue &key : identity.values()) {
        // In SQL a comparison with NULL is never true, so such a key could not find its row.
        if (!key.value)
            throw RowEditError::server(QStringLiteral("NULL primary key not supported."));
        binds.append(*key.value);
        terms.append(m_dialect->quoteIdentifier(key.column.name) + QStringLiteral(" = ")
                     + m_dialect->keyValue(m_dialect->bindPlaceholder(int(binds.size())),
                                           key.column.dataType, key.column.typeName));
    }
    // The guarded form below uses this text twice, placeholder numbers included, though each value
    // is bound once. That works because only PostgreSQL gets there, where a numbered parameter may
    // appear more than once.
    const QString match = terms.join(QStringLiteral(" AND "));
    if (!pin.isEmpty() || !m_guardsSharedKeys || !pinsTable())
        return pin + match;
    // Where the row came from is unknown and the key may repeat in child tables: the
    // statement reaches the row only while its key names one row in the whole hierarchy.
    return match + QStringLiteral(" AND (SELECT count(*) FROM ") + qualifiedTable()
        + QStringLiteral(" WHERE ") + match + QStringLiteral(") = 1");
}

QString RowStatementBuilder::textColumns(const ReadBackColumns &columns) const
{
    // The cells keep the caller's order, which is how returned values are matched to columns.
    QStringList cells;
    for (const ReadBackColumn &column : columns)
        cells.append(
            m_dialect->cellTextExpr(m_dialect->quoteIdentifier(column.name), column.typeName));
    return cells.join(QStringLiteral(", "));
}

QString RowStatementBuilder::qualifiedTable() const
{
    return m_dialect->qualifiedName(m_schema, m_table);
}

bool RowStatementBuilder::pinsTable() const
{
    // The tableoid column that the pins rely on is PostgreSQL's own.
    return m_dialect->engine() == DatabaseEngine::postgres;
}

} // namespace vantorel
