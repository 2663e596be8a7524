/*
 * Answers catalogue requests at once with empty results, without reading the relation id or the
 * cancellation token.
 */
#include "EmptySchemaProvider.h"

namespace vantorel {

QCoro::Task<SchemaTopLevel> EmptySchemaProvider::loadTopLevel(CancellationToken)
{
    SchemaTopLevel top;
    // A default Loaded is idle, which means nothing was asked yet, so each list is set to loaded
    // with an empty value to show that the load is over and found nothing.
    top.schemas = Loaded<QList<SchemaInfo>>::loaded({});
    top.relations = Loaded<QList<RelationInfo>>::loaded({});
    top.routines = Loaded<QList<RoutineInfo>>::loaded({});
    top.types = Loaded<QList<TypeInfo>>::loaded({});
    top.extensions = Loaded<QList<ExtensionInfo>>::loaded({});
    co_return top;
}

QCoro::Task<QList<ColumnInfo>> EmptySchemaProvider::loadColumns(qint64, CancellationToken)
{
    co_return QList<ColumnInfo>();
}

QCoro::Task<QList<IndexInfo>> EmptySchemaProvider::loadIndexes(qint64, CancellationToken)
{
    co_return QList<IndexInfo>();
}

QCoro::Task<QList<ConstraintInfo>> EmptySchemaProvider::loadConstraints(qint64, CancellationToken)
{
    co_return QList<ConstraintInfo>();
}

QCoro::Task<QList<TriggerInfo>> EmptySchemaProvider::loadTriggers(qint64, CancellationToken)
{
    co_return QList<TriggerInfo>();
}

} // namespace vantorel
