/*
 * Decides from the SQL text, by pattern and without a full parser, whether result cells can be
 * traced back to the columns of one relation. A statement is first screened and cut into its table
 * reference and select list, the table is then looked up in the schema index, and the result
 * columns are paired with the table's columns by position and name. Editing and foreign-key
 * navigation share this path, and editing also demands the whole primary key. Doubt at any step
 * ends with no answer. Because columns load on demand, a call can come back empty now and succeed
 * once they are there.
 */
#include "EditableResultAnalysis.h"

#include "core/database/RelationInfo.h"
#include "core/platform/BlankText.h"
#include "core/schema/SchemaIndexStore.h"

#include <QRegularExpression>

namespace vantorel {

namespace EditableResultAnalysis {

namespace {

// A quoted name without its quotes and with doubled quotes made single; other text as is.
QString unquoted(const QString &piece, bool *wasQuoted = nullptr)
{
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    const bool quoted = piece.size() > 1 && piece.startsWith(QLatin1Char('"'))
        && piece.endsWith(QLatin1Char('"'));
    if (wasQuoted)
        *wasQuoted = quoted;
    if (!quoted)
        return piece;
    return piece.mid(1, piece.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

// Cuts at dots outside double quotes and leaves the quotes on: "a.b".c gives "a.b" and c. The
// caller strips them afterwards, once a dot inside them can no longer be mistaken for a separator.
QStringList splitQualifiedName(const QString &reference)
{
    QStringList pieces;
    QString current;
    bool inQuotes = false;
    for (const QChar c : reference) {
        if (c == QLatin1Char('"')) {
            // A doubled quote inside a name flips this twice, so the state after it is what it was
            // before.
            inQuotes = !inQuotes;
            current.append(c);
        } else if (c == QLatin1Char('.') && !inQuotes) {
            pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    pieces.append(current);
    return pieces;
}

// The select list cut at commas outside quotes and parentheses.
QStringList splitSelectList(const QString &list)
{
    QStringList items;
    QString current;
    int depth = 0;
    QChar quote;
    for (const QChar c : list) {
        if (!quote.isNull()) {
            current.append(c);
            // A doubled quote closes here and opens again with the next character, so 'it''s, ok'
            // stays in one piece.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            // In "coalesce(a, b), c" the first comma is met at depth 1 and kept, the second at
            // depth 0 and cut, which leaves two items.
            items.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    items.append(current);
    return items;
}

// One name: an unquoted identifier or a double-quoted one (doubled quotes inside).
const QString kName = QStringLiteral(R"((?:[A-Za-z_][A-Za-z0-9_$]*|"(?:[^"]|"")+"))");

// Tries the star form, then the plain column form. Whatever fits neither keeps the default kind,
// expression, which mapResultColumns does not tie to a table column.
SelectItem readItem(const QString &raw)
{
    const QString item = raw.trimmed();
    SelectItem read;
    // Accepts *, t.* and s.t.*, with blanks allowed around the dots.
    static const QRegularExpression star(QStringLiteral(R"(^(?:%1\s*\.\s*)*\*$)").arg(kName));
    if (star.match(item).hasMatch()) {
        read.kind = SelectItem::Kind::star;
        return read;
    }
    // Group 1 takes the qualifiers, group 2 the column and group 3 the alias: t.id as key reads as
    // column id with alias key. The name pattern has no capturing groups of its own, which keeps
    // these numbers right.
    static const QRegularExpression column(
        QStringLiteral(R"(^((?:%1\s*\.\s*)*)(%1)(?:\s+(?:[Aa][Ss]\s+)?(%1))?$)").arg(kName));
    const QRegularExpressionMatch match = column.match(item);
    if (!match.hasMatch())
        return read;
    const QString name = match.captured(2);
    // "as" alone after a name is an alias, not a keyword without one.
    read.kind = SelectItem::Kind::column;
    read.column = unquoted(name, &read.columnQuoted);
    if (match.hasCaptured(3) && !match.captured(3).isEmpty()) {
        bool quoted = false;
        read.alias = unquoted(match.captured(3), &quoted);
        read.aliasQuoted = quoted;
    }
    return read;
}

} // namespace

QString asciiLower(const QString &text)
{
    QString lower = text;
    for (QChar &c : lower) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return lower;
}

// Finds the first place where the word stands by itself: after the start, a blank, an opening
// parenthesis or a comma, and before a blank, an opening parenthesis or the end. The text must
// already be in lower case.
std::optional<qsizetype> findKeyword(const QString &lowerText, const QString &word)
{
    const QRegularExpression pattern(QStringLiteral("(^|[\\s(,])") + word
                                     + QStringLiteral("([\\s(]|$)"));
    if (!pattern.isValid() || word.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(lowerText);
    if (!match.hasMatch())
        return std::nullopt;
    const qsizetype at = match.capturedStart(0);
    // The match may begin with the character before the word. In "select a from t" it starts at
    // the blank at 8, so the answer is 9.
    return lowerText.at(at) == word.at(0) ? at : at + 1;
}

QString cutTableReference(const QString &tail)
{
    const QString lowTail = asciiLower(tail);
    qsizetype end = tail.size();
    for (const char *stop : {" where ", " order by ", " group by ", " limit ", " offset ",
                             " having ", " union ", " for ", ";"}) {
        const qsizetype at = lowTail.indexOf(QLatin1String(stop));
        // The earliest stop wins, whatever its place in the list: "users order by id limit 5" is
        // cut at 5, leaving "users".
        if (at >= 0)
            end = std::min(end, at);
    }
    return tail.left(end);
}

std::optional<SelectedTable> parseQualifiedName(const QString &reference)
{
    QStringList pieces;
    for (const QString &piece : splitQualifiedName(reference)) {
        const QString name = unquoted(trimmedOfSpacesAndTabs(piece));
        if (!name.isEmpty())
            pieces.append(name);
    }
    if (pieces.isEmpty())
        return std::nullopt;
    SelectedTable named;
    named.table = pieces.last();
    // Only the last two parts count: a.b.c gives schema b and table c.
    if (pieces.size() >= 2)
        named.schema = pieces.at(pieces.size() - 2);
    return named;
}

namespace {

// The reference cut at runs of spaces, line feeds and tabs, except inside double quotes, so
// a quoted name may hold blanks.
QStringList splitAtBlanksOutsideQuotes(const QString &reference)
{
    QStringList pieces;
    QString current;
    bool inQuotes = false;
    for (const QChar c : reference) {
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        const bool blank
            = c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t');
        if (blank && !inQuotes) {
            if (!current.isEmpty())
                pieces.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces;
}

// The two halves of an accepted statement. The list is the original text between "select" and
// "from", with its case and quotes intact, since quoted names are compared exactly later.
struct SelectParts
{
    SelectedTable table;
    QString list;
};

std::optional<SelectParts> parseSelect(const QString &sql)
{
    const QString t = sql.trimmed();
    const QString lower = asciiLower(t);
    if (!lower.startsWith(QLatin1String("select")))
        return std::nullopt;
    // A copy for the word search alone. The added blanks, and line feeds and tabs turned into
    // blanks, let " join " match at the end of a line too. Offsets are taken from the unpadded
    // text instead.
    QString padded = QLatin1Char(' ') + lower + QLatin1Char(' ');
    padded.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
    for (const char *word : {" join ", " group by ", " union ", " except ", " intersect ",
                             " distinct ", " having ", " over(", " over (", " lateral "}) {
        if (padded.contains(QLatin1String(word)))
            return std::nullopt;
    }
    // These are plain substring matches, so a function called total_sum( turns the statement away
    // as well.
    for (const char *aggregate : {"count(", "sum(", "avg(", "min(", "max(", "array_agg(",
                                  "string_agg(", "json_agg(", "jsonb_agg("}) {
        if (lower.contains(QLatin1String(aggregate)))
            return std::nullopt;
    }
    const std::optional<qsizetype> from = findKeyword(lower, QStringLiteral("from"));
    if (!from)
        return std::nullopt;
    // Offsets found in the lower-cased text fit the original because lowering keeps its length.
    // The 4 steps over "from".
    const QString reference = cutTableReference(t.mid(*from + 4)).trimmed();
    // A comma would mean a second table, a parenthesis a subquery or a function call; neither
    // names a single table.
    if (reference.contains(QLatin1Char(',')) || reference.contains(QLatin1Char('(')))
        return std::nullopt;
    const QStringList pieces = splitAtBlanksOutsideQuotes(reference);
    if (pieces.isEmpty())
        return std::nullopt;
    // Only the first piece is read, so a table alias is passed over: "users u" gives users.
    const std::optional<SelectedTable> table = parseQualifiedName(pieces.first());
    if (!table)
        return std::nullopt;
    // The 6 is the length of "select". For "select a from t", with "from" at 9, the three
    // characters from 6 on are taken: " a ".
    return SelectParts {*table, t.mid(6, *from - 6)};
}

} // namespace

std::optional<SelectedTable> parseEditableSelect(const QString &sql)
{
    const std::optional<SelectParts> parts = parseSelect(sql);
    if (!parts)
        return std::nullopt;
    return parts->table;
}

QList<SelectItem> selectList(const QString &sql)
{
    const std::optional<SelectParts> parts = parseSelect(sql);
    if (!parts)
        return {};
    QList<SelectItem> items;
    for (const QString &item : splitSelectList(parts->list))
        items.append(readItem(item));
    return items;
}

} // namespace EditableResultAnalysis

namespace {

using namespace EditableResultAnalysis;

// An unquoted ID matches a column id, while a quoted "ID" does not.
bool namesMatch(const QString &written, bool quoted, const QString &actual)
{
    return quoted ? written == actual : asciiLower(written) == asciiLower(actual);
}

// Pointers to what the store handed out, not owned here. Both callers copy what they need before
// they return.
struct Matched
{
    const RelationInfo *relation = nullptr;
    const QList<ColumnInfo> *columns = nullptr;
};

// The one relation the statement names among kinds, with its loaded columns (asked for when
// not loaded); none when unknown, ambiguous or still loading.
std::optional<Matched> matchRelation(const SelectedTable &named, SchemaIndexStore &store,
                                     bool viewsToo)
{
    const QList<RelationInfo> *relations = store.relations().value();
    if (!store.relations().isLoaded() || !relations)
        return std::nullopt;
    const QString table = asciiLower(named.table);
    const RelationInfo *found = nullptr;
    for (const RelationInfo &relation : *relations) {
        // Views are accepted on request only: they can lead to foreign keys, but edits go to
        // tables.
        const bool kind = relation.kind == RelationKind::table
            || relation.kind == RelationKind::partitionedTable
            || (viewsToo && relation.kind == RelationKind::view);
        if (!kind || asciiLower(relation.name) != table)
            continue;
        if (named.schema && asciiLower(relation.schema) != asciiLower(*named.schema))
            continue;
        // Two candidates (several schemas, or names differing in case only): the rows may come
        // from either, so neither is written to.
        if (found)
            return std::nullopt;
        found = &relation;
    }
    if (!found)
        return std::nullopt;
    const qint64 id = found->id;
    store.loadColumns(id);
    const auto loaded = store.columnsByOID().constFind(id);
    if (loaded == store.columnsByOID().constEnd() || !loaded->isLoaded() || !loaded->value())
        return std::nullopt;
    return Matched {found, loaded->value()};
}

// Which table column each result column carries: the first of its name, and only when the
// select list's item at that place is a star or a plain reference to it under its own name.
QHash<qint64, ColumnInfo> mapResultColumns(const QString &sql, const QList<QueryColumn> &result,
                                           const QList<ColumnInfo> &tableColumns)
{
    // What the select list says stands at one result position. The star column is set only for
    // entries a star was expanded into.
    struct Source
    {
        const SelectItem *item = nullptr;
        const ColumnInfo *starColumn = nullptr;
    };
    const QList<SelectItem> items = selectList(sql);
    QList<Source> sources;
    // Each star becomes one entry per table column, so entries and result columns line up by
    // position: "*, a + 1" on a table of three columns gives four.
    for (const SelectItem &item : items) {
        if (item.kind == SelectItem::Kind::star) {
            for (const ColumnInfo &column : tableColumns)
                sources.append({&item, &column});
        } else {
            sources.append({&item, nullptr});
        }
    }
    QHash<qint64, ColumnInfo> mapped;
    // When the counts differ, for instance because a star now yields other columns than the loaded
    // ones, positions prove nothing and no column is mapped.
    if (sources.size() != result.size())
        return mapped;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const auto column
            = std::find_if(tableColumns.begin(), tableColumns.end(),
                           [&](const ColumnInfo &c) { return c.name == result.at(i).name; });
        if (column == tableColumns.end())
            continue;
        const Source &source = sources.at(i);
        bool carried = false;
        if (source.starColumn) {
            // The star's column at this place must bear the result's name too, which catches
            // loaded columns that stand in another order.
            carried = source.starColumn->name == column->name;
        } else if (source.item->kind == SelectItem::Kind::column) {
            // For "select a as b" on a table with both columns, the result name finds column b,
            // but the item refers to a. The names differ, so edits to it cannot land in b.
            carried = namesMatch(source.item->column, source.item->columnQuoted, column->name)
                && (!source.item->alias
                    || namesMatch(*source.item->alias, source.item->aliasQuoted, column->name));
        }
        if (carried)
            mapped.insert(i, *column);
    }
    return mapped;
}

} // namespace

std::optional<EditableResult> detectEditableResult(const QString &sql,
                                                   const QList<QueryColumn> &columns,
                                                   SchemaIndexStore &store, bool readOnly)
{
    if (readOnly)
        return std::nullopt;
    const std::optional<SelectedTable> named = parseEditableSelect(sql);
    if (!named)
        return std::nullopt;
    const std::optional<Matched> matched = matchRelation(*named, store, false);
    if (!matched)
        return std::nullopt;
    EditableResult editable;
    editable.schema = matched->relation->schema;
    editable.table = matched->relation->name;
    editable.keysMayRepeat = matched->relation->hasChildTables;
    editable.columnByResultIndex = mapResultColumns(sql, columns, *matched->columns);
    for (const ColumnInfo &column : *matched->columns) {
        if (column.isPrimaryKey)
            editable.pkColumns.append(column);
    }
    // Without a primary key there is nothing to address a single row by.
    if (editable.pkColumns.isEmpty())
        return std::nullopt;
    // A key of two columns needs both in the result: with one missing, the other could match
    // several rows.
    for (const ColumnInfo &key : std::as_const(editable.pkColumns)) {
        const bool carried = std::any_of(
            editable.columnByResultIndex.cbegin(), editable.columnByResultIndex.cend(),
            [&key](const ColumnInfo &column) { return column.name == key.name; });
        if (!carried)
            return std::nullopt;
    }
    return editable;
}

// Goes the same way as detectEditableResult but asks for neither a primary key nor a writable
// connection, since following a reference writes nothing.
QHash<qint64, FKTarget> detectResultForeignKeys(const QString &sql,
                                                const QList<QueryColumn> &columns,
                                                SchemaIndexStore &store)
{
    QHash<qint64, FKTarget> targets;
    const std::optional<SelectedTable> named = parseEditableSelect(sql);
    if (!named)
        return targets;
    const std::optional<Matched> matched = matchRelation(*named, store, true);
    if (!matched)
        return targets;
    const QHash<qint64, ColumnInfo> mapped = mapResultColumns(sql, columns, *matched->columns);
    for (auto it = mapped.cbegin(); it != mapped.cend(); ++it) {
        if (it->fkTarget)
            targets.insert(it.key(), *it->fkTarget);
    }
    return targets;
}

} // namespace vantorel
