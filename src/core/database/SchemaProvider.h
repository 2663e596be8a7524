#pragma once

#include "ColumnInfo.h"
#include "ConstraintInfo.h"
#include "IndexInfo.h"
#include "SchemaTopLevel.h"
#include "TriggerInfo.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <memory>

namespace vantorel {

// Reads one connection's catalogue for the schema index. Shared by reference, called from the
// main thread. A relation is identified by the id the same provider gave in its snapshot.
class SchemaProvider
{
public:
    virtual ~SchemaProvider();

    // Never fails as a whole: a list it could not read comes back failed inside the snapshot.
    virtual QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken token) = 0;
    // These may fail; the schema index keeps the error's message.
    virtual QCoro::Task<QList<ColumnInfo>> loadColumns(qint64 relationID, CancellationToken token)
        = 0;
    virtual QCoro::Task<QList<IndexInfo>> loadIndexes(qint64 relationID, CancellationToken token)
        = 0;
    virtual QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64 relationID,
                                                               CancellationToken token)
        = 0;
    virtual QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64 relationID, CancellationToken token)
        = 0;

    QCoro::Task<SchemaTopLevel> loadTopLevel() { return loadTopLevel(CancellationToken()); }
    QCoro::Task<QList<ColumnInfo>> loadColumns(qint64 relationID)
    {
        return loadColumns(relationID, CancellationToken());
    }
    QCoro::Task<QList<IndexInfo>> loadIndexes(qint64 relationID)
    {
        return loadIndexes(relationID, CancellationToken());
    }
    QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64 relationID)
    {
        return loadConstraints(relationID, CancellationToken());
    }
    QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64 relationID)
    {
        return loadTriggers(relationID, CancellationToken());
    }
};

using SchemaProviderPtr = std::shared_ptr<SchemaProvider>;

} // namespace vantorel
