#pragma once

#include "SchemaProvider.h"

namespace vantorel {

// The provider of engines without a catalogue reader: a loaded, empty catalogue (not idle and
// not failed), and empty lists for every relation. Never fails.
class EmptySchemaProvider : public SchemaProvider
{
public:
    using SchemaProvider::loadColumns;
    using SchemaProvider::loadConstraints;
    using SchemaProvider::loadIndexes;
    using SchemaProvider::loadTopLevel;
    using SchemaProvider::loadTriggers;

    QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken token) override;
    QCoro::Task<QList<ColumnInfo>> loadColumns(qint64 relationID, CancellationToken token) override;
    QCoro::Task<QList<IndexInfo>> loadIndexes(qint64 relationID, CancellationToken token) override;
    QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64 relationID,
                                                       CancellationToken token) override;
    QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64 relationID,
                                                 CancellationToken token) override;
};

} // namespace vantorel
