// The prompt digests of SchemaIndexStore.
#include "SchemaIndexStore.h"

namespace vantorel {

namespace {

QString qualifiedName(const RelationInfo &relation)
{
    return relation.schema + QLatin1Char('.') + relation.name;
}

// Accepts "schema.name" or the bare name. The first match in list order wins, so a bare name found
// in two schemas gives the earlier relation. The pointer refers into the list and is valid only
// while that list is unchanged.
const RelationInfo *findRelation(const QList<RelationInfo> &relations, const QString &name)
{
    for (const RelationInfo &relation : relations) {
        if (qualifiedName(relation) == name || relation.name == name)
            return &relation;
    }
    return nullptr;
}

// A non-null primary key "id" of type "int8" gives "  - id  int8  PK  NN"; a foreign key adds its
// target as schema.table.column.
QString columnLine(const ColumnInfo &column)
{
    QString line = QStringLiteral("  - ") + column.name + QStringLiteral("  ") + column.dataType;
    if (column.isPrimaryKey)
        line += QStringLiteral("  PK");
    if (column.notNull)
        line += QStringLiteral("  NN");
    if (column.fkTarget) {
        line += QStringLiteral("  FK \u2192 ") + column.fkTarget->schema + QLatin1Char('.')
            + column.fkTarget->table + QLatin1Char('.') + column.fkTarget->column;
    }
    return line;
}

} // namespace

int SchemaIndexStore::nonSequenceRelationCount() const
{
    const SchemaIndexStore &index = *this;
    const auto *relations = index.relations().value();
    // A count of 0 therefore also means that the relations are not loaded.
    if (!index.relations().isLoaded() || !relations)
        return 0;
    return int(std::count_if(relations->cbegin(), relations->cend(), [](const RelationInfo &r) {
        return r.kind != RelationKind::sequence;
    }));
}

QString SchemaIndexStore::relationDigest(const QStringList &names) const
{
    const SchemaIndexStore &index = *this;
    const auto *relations = index.relations().value();
    if (!index.relations().isLoaded() || !relations)
        return QStringLiteral("(schema not loaded)");
    QStringList blocks;
    for (const QString &name : names) {
        const RelationInfo *relation = findRelation(*relations, name);
        // Unknown names are left out without a note, so a list with no matches gives an empty
        // string, unlike the text for an unloaded schema.
        if (!relation)
            continue;
        QStringList lines {qualifiedName(*relation)};
        const auto entry = index.columnsByOID().constFind(relation->id);
        // Columns load apart from the relations, so an absent entry and an unfinished one both
        // keep the relation's heading with a placeholder under it. Only a loaded entry has its
        // value dereferenced below.
        if (entry == index.columnsByOID().cend() || !entry->isLoaded()) {
            lines.append(QStringLiteral("  (columns not loaded)"));
        } else {
            for (const ColumnInfo &column : *entry->value())
                lines.append(columnLine(column));
        }
        // Blocks follow the order of the names given, and a name given twice yields two blocks.
        blocks.append(lines.join(QLatin1Char('\n')));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace vantorel
