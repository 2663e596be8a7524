/*
 * Checks how SchemaIndexStore takes in catalogue data when refreshes overlap, snapshots repeat,
 * single loads fail or the store goes away. The scripted provider answers top-level, column and
 * index calls through a promise that the test completes by hand, so the order of answers is under
 * its control. A test starts a load, waits until the provider has recorded the call, completes
 * that promise and waits again for the store to change. The first wait matters, because the
 * recorded lists are indexed directly and are empty until the call arrives.
 */
#include "fixtures/TestSupport.h"

#include "core/database/PostgresDialect.h"
#include "core/platform/UserFacingError.h"
#include "core/schema/SchemaIndexStore.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSignalSpy>

using namespace vantorel;

namespace {

// Shared, because the provider's list and the suspended coroutine both hold the promise, and it
// must live until the test completes it.
template<typename T>
using Gate = std::shared_ptr<QPromise<T>>;

template<typename T>
Gate<T> openGate()
{
    auto gate = std::make_shared<QPromise<T>>();
    // Marks the promise as running, so whoever awaits its future stays suspended until release or
    // fail finishes it.
    gate->start();
    return gate;
}

template<typename T>
void release(const Gate<T> &gate, T value)
{
    // The result has to go in before finish, which wakes the waiting coroutine; a finished promise
    // takes no more results.
    gate->addResult(std::move(value));
    gate->finish();
}

template<typename T>
void fail(const Gate<T> &gate, const QString &message)
{
    // The exception is thrown again at the co_await in the provider, so the store meets it like an
    // error raised by the load itself.
    gate->setException(std::make_exception_ptr(UserFacingError(message)));
    gate->finish();
}

// Every call waits until the test releases it, so overlapping loads can be staged exactly.
class ScriptedProvider : public SchemaProvider
{
public:
    // Entries are in call order and stay after their release. The size therefore counts the calls
    // made so far, and index 1 is the second call.
    QList<Gate<SchemaTopLevel>> topLevel;
    QList<std::pair<qint64, Gate<QList<ColumnInfo>>>> columns;
    QList<std::pair<qint64, Gate<QList<IndexInfo>>>> indexes;

    QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken) override
    {
        auto gate = openGate<SchemaTopLevel>();
        // Recorded before the coroutine suspends, so a test that sees the list grow already has
        // the promise it must complete.
        topLevel.append(gate);
        co_return co_await gate->future();
    }
    QCoro::Task<QList<ColumnInfo>> loadColumns(qint64 id, CancellationToken) override
    {
        auto gate = openGate<QList<ColumnInfo>>();
        columns.append({id, gate});
        co_return co_await gate->future();
    }
    QCoro::Task<QList<IndexInfo>> loadIndexes(qint64 id, CancellationToken) override
    {
        auto gate = openGate<QList<IndexInfo>>();
        indexes.append({id, gate});
        co_return co_await gate->future();
    }
    QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64, CancellationToken) override
    {
        co_return QList<ConstraintInfo> {};
    }
    QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64, CancellationToken) override
    {
        throw UserFacingError(QStringLiteral("no triggers here"));
        // Never reached, but it turns the function into a coroutine, so the exception is carried
        // by the task instead of escaping from the call.
        co_return QList<TriggerInfo> {};
    }
};

ColumnInfo column(const char *name, std::optional<FKTarget> target = std::nullopt)
{
    ColumnInfo c;
    c.name = QString::fromLatin1(name);
    c.fkTarget = target;
    return c;
}

// Builds a key that points to the "id" column of a table in "public". Tests with several keys pass
// their own constraint ids, since the default is the same for all.
ForeignKey key(qint64 source, const char *column, const char *table, qint64 constraint = 1)
{
    ForeignKey k;
    k.constraintOID = constraint;
    k.sourceTableOID = source;
    k.sourceColumn = QString::fromLatin1(column);
    k.targetSchema = QStringLiteral("public");
    k.targetTable = QString::fromLatin1(table);
    k.targetColumn = QStringLiteral("id");
    return k;
}

SchemaTopLevel snapshot(const QStringList &relationNames)
{
    SchemaTopLevel top;
    QList<RelationInfo> relations;
    // Ids count up from 100 in list order: "orders" and "items" become 100 and 101. Tests use
    // these numbers to attach columns and keys to a relation.
    qint64 id = 100;
    for (const QString &name : relationNames) {
        RelationInfo r;
        r.id = id++;
        r.schema = QStringLiteral("public");
        r.name = name;
        relations.append(r);
    }
    // The lists start out as loaded, even when empty, so a test can turn a single one into a
    // failure.
    top.schemas
        = Loaded<QList<SchemaInfo>>::loaded({SchemaInfo {1, QStringLiteral("public"), QString()}});
    top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    top.routines = Loaded<QList<RoutineInfo>>::loaded({});
    top.types = Loaded<QList<TypeInfo>>::loaded({});
    top.extensions = Loaded<QList<ExtensionInfo>>::loaded({});
    return top;
}

struct Fixture
{
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    SchemaIndexStore store {provider, std::make_shared<PostgresDialect>()};
};

} // namespace

class SchemaIndexTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshKeepsLoadedListsAndMarksOthersLoading()
    {
        Fixture f;
        f.store.refresh();
        // The state changes inside refresh itself, before the provider has been given any chance
        // to answer.
        QVERIFY(f.store.relations().isLoading());
        QVERIFY(f.store.isRefreshing());
        QTRY_COMPARE(f.provider->topLevel.size(), 1);
        auto top = snapshot({"orders"});
        // One part of a snapshot may fail alone; the relations beside it must still load.
        top.routines = Loaded<QList<RoutineInfo>>::failed(QStringLiteral("no routines"));
        release(f.provider->topLevel[0], top);
        QTRY_VERIFY(!f.store.isRefreshing());
        QVERIFY(f.store.relations().isLoaded());
        QVERIFY(f.store.routines().isFailed());

        f.store.refresh();
        // The old list stays visible until the new snapshot lands; a failed one starts loading.
        QVERIFY(f.store.relations().isLoaded());
        QVERIFY(f.store.routines().isLoading());
        QTRY_COMPARE(f.provider->topLevel.size(), 2);
        release(f.provider->topLevel[1], snapshot({"orders", "items"}));
        QTRY_COMPARE(f.store.relations().value()->size(), 2);
    }

    void aSupersededSnapshotIsDropped()
    {
        Fixture f;
        f.store.refresh();
        // The second refresh starts while the first is unanswered, so entry 0 belongs to the older
        // call and entry 1 to the newer.
        f.store.refresh();
        QTRY_COMPARE(f.provider->topLevel.size(), 2);
        release(f.provider->topLevel[1], snapshot({"newer"}));
        // The newest answer ends the refresh although the older call is still waiting.
        QTRY_VERIFY(!f.store.isRefreshing());
        // This snapshot differs in both size and names, so either check below would reveal it if
        // it were taken over.
        release(f.provider->topLevel[0], snapshot({"older", "stale"}));
        // A dropped snapshot changes nothing that could be waited for, so the event loop simply
        // gets some time to deliver it.
        QTest::qWait(20);
        QCOMPARE(f.store.relations().value()->size(), 1);
        QCOMPARE(f.store.relations().value()->first().name, QStringLiteral("newer"));
        QVERIFY(!f.store.isRefreshing());
    }

    void anEqualSnapshotNotifiesNoListObserver()
    {
        Fixture f;
        f.store.refresh();
        QTRY_COMPARE(f.provider->topLevel.size(), 1);
        auto top = snapshot({"orders"});
        top.foreignKeys = {key(100, "customer_id", "customers")};
        top.allColumns.insert(100, {column("customer_id")});
        release(f.provider->topLevel[0], top);
        QTRY_VERIFY(!f.store.isRefreshing());

        // The spies are attached after the first load and count only what the second, equal
        // snapshot causes.
        QSignalSpy relations(&f.store, &SchemaIndexStore::relationsChanged);
        QSignalSpy keys(&f.store, &SchemaIndexStore::foreignKeysBySourceOIDChanged);
        QSignalSpy enums(&f.store, &SchemaIndexStore::enumValuesByQualifiedNameChanged);
        QSignalSpy columns(&f.store, &SchemaIndexStore::columnsByOIDChanged);
        QSignalSpy task(&f.store, &SchemaIndexStore::topLevelTaskChanged);
        f.store.refresh();
        QTRY_COMPARE(f.provider->topLevel.size(), 2);
        release(f.provider->topLevel[1], top);
        QTRY_VERIFY(!f.store.isRefreshing());
        QCOMPARE(relations.count(), 0);
        QCOMPARE(keys.count(), 0);
        QCOMPARE(enums.count(), 0);
        // Columns are the exception to the silence: their map is announced once per snapshot, even
        // when the content is equal.
        QCOMPARE(columns.count(), 1);
        // One signal for the start of the refresh and one for its end.
        QCOMPARE(task.count(), 2);
    }

    void snapshotGroupsForeignKeysAndEnrichesColumns()
    {
        Fixture f;
        f.store.refresh();
        QTRY_COMPARE(f.provider->topLevel.size(), 1);
        auto top = snapshot({"orders"});
        // Two keys on one column: the first listed wins.
        top.foreignKeys = {key(100, "customer_id", "customers", 1),
                           key(100, "customer_id", "people", 2), key(101, "order_id", "orders", 3)};
        // Matches none of the keys above, so finding it afterwards shows that a target delivered
        // with the column is left alone.
        const FKTarget given {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
        ColumnInfo flagged = column("note", given);
        flagged.isForeignKey = true;
        top.allColumns.insert(100, {column("customer_id"), flagged});
        // Relation 200 is neither in the relation list nor a source of keys, yet its columns must
        // be stored unchanged.
        top.allColumns.insert(200, {column("plain", given)});
        release(f.provider->topLevel[0], top);
        QTRY_VERIFY(!f.store.isRefreshing());

        const QList<ColumnInfo> columns = *f.store.columnsByOID().value(100).value();
        // The column came without a target and got it from the key with the same source id and
        // column name. Constraint 1 is listed before 2, hence "customers" and not "people".
        QCOMPARE(columns[0].fkTarget->table, QStringLiteral("customers"));
        QCOMPARE(columns[1].fkTarget, std::optional(given));
        QVERIFY(columns[1].isForeignKey);
        // Filling in the target does not set the flag, which keeps the value it arrived with.
        QVERIFY(!columns[0].isForeignKey);
        QCOMPARE(f.store.columnsByOID().value(200).value()->first().fkTarget, std::optional(given));
        // Both keys stay in the map by source, although only the first supplied a target.
        QCOMPARE(f.store.foreignKeysBySourceOID().value(100).size(), 2);
        // This map is keyed by "schema.table", and only constraint 3 points to "public.orders".
        QCOMPARE(
            f.store.foreignKeysByTargetSchemaTable().value(QStringLiteral("public.orders")).size(),
            1);
    }

    void snapshotReplacesKeysButMergesColumns()
    {
        Fixture f;
        // Loaded on its own and absent from both snapshots below, so only merging can preserve it.
        f.store.loadColumns(555);
        QTRY_COMPARE(f.provider->columns.size(), 1);
        release(f.provider->columns[0].second, QList<ColumnInfo> {column("kept")});
        QTRY_VERIFY(f.store.columnsByOID().value(555).isLoaded());

        f.store.refresh();
        QTRY_COMPARE(f.provider->topLevel.size(), 1);
        auto first = snapshot({"a"});
        first.foreignKeys = {key(100, "b_id", "b")};
        release(f.provider->topLevel[0], first);
        QTRY_VERIFY(!f.store.isRefreshing());
        QVERIFY(!f.store.foreignKeysBySourceOID().isEmpty());

        f.store.refresh();
        QTRY_COMPARE(f.provider->topLevel.size(), 2);
        // The second snapshot carries no keys, which must empty both key maps instead of keeping
        // the earlier entry.
        release(f.provider->topLevel[1], snapshot({"a"}));
        QTRY_VERIFY(!f.store.isRefreshing());
        QVERIFY(f.store.foreignKeysBySourceOID().isEmpty());
        QVERIFY(f.store.foreignKeysByTargetSchemaTable().isEmpty());
        // Column lists for ids that a snapshot does not mention survive it.
        QCOMPARE(f.store.columnsByOID().value(555).value()->first().name, QStringLiteral("kept"));
    }

    void relationLoadsRunOnceAndRetryOnlyAfterFailure()
    {
        Fixture f;
        QSignalSpy tasks(&f.store, &SchemaIndexStore::childTasksChanged);
        f.store.loadColumns(-42);
        f.store.loadColumns(-42);
        // The task name is the kind, a hyphen and the id, so the minus sign of -42 gives two
        // hyphens. It is registered before the call returns, which is how the second call is
        // recognised as a duplicate.
        QCOMPARE(f.store.childTasks(), QSet<QString> {QStringLiteral("columns--42")});
        QTRY_COMPARE(f.provider->columns.size(), 1);
        // Leaves time for a second provider call to show up before the count is checked again.
        QTest::qWait(10);
        QCOMPARE(f.provider->columns.size(), 1);
        release(f.provider->columns[0].second, QList<ColumnInfo> {column("id")});
        QTRY_VERIFY(f.store.childTasks().isEmpty());
        // One signal when the task is added and one when it is removed; the ignored duplicate
        // sends none.
        QCOMPARE(tasks.count(), 2);

        f.store.loadIndexes(7);
        QTRY_COMPARE(f.provider->indexes.size(), 1);
        fail(f.provider->indexes[0].second, QStringLiteral("permission denied"));
        QTRY_VERIFY(f.store.indexesByOID().value(7).isFailed());
        QCOMPARE(f.store.indexesByOID().value(7).errorMessage(),
                 QStringLiteral("permission denied"));
        // A failed list may be requested again, and this call gets a promise of its own at index
        // 1.
        f.store.loadIndexes(7);
        QTRY_COMPARE(f.provider->indexes.size(), 2);
        release(f.provider->indexes[1].second,
                QList<IndexInfo> {IndexInfo {1, QStringLiteral("pk"), true, true, {}}});
        QTRY_VERIFY(f.store.indexesByOID().value(7).isLoaded());
        f.store.refresh();
        // The indexes are loaded by now, so this request must do nothing, even with a refresh
        // under way. Waiting for the refresh gives a wrongly started load time to appear in the
        // final count.
        f.store.loadIndexes(7);
        QTRY_COMPARE(f.provider->topLevel.size(), 1);
        release(f.provider->topLevel[0], snapshot({}));
        QTRY_VERIFY(!f.store.isRefreshing());
        QCOMPARE(f.provider->indexes.size(), 2);
    }

    void aThrowingLoadIsStoredAsFailed()
    {
        Fixture f;
        f.store.loadTriggers(42);
        // The exception ends up as the state of this one list, with its message kept for display.
        QTRY_VERIFY(f.store.triggersByOID().value(42).isFailed());
        QCOMPARE(f.store.triggersByOID().value(42).errorMessage(),
                 QStringLiteral("no triggers here"));
        // A failed load also removes its task; an entry left behind would make later requests look
        // like duplicates.
        QVERIFY(f.store.childTasks().isEmpty());
        f.store.loadConstraints(42);
        QTRY_VERIFY(f.store.constraintsByOID().value(42).isLoaded());
    }

    void loadsFinishingAfterTheStoreIsGoneDoNothing()
    {
        auto provider = std::make_shared<ScriptedProvider>();
        {
            // Destroyed at the end of this block with two loads still suspended. The provider is
            // created outside it, so the promises survive the store.
            SchemaIndexStore store(provider, std::make_shared<PostgresDialect>());
            store.refresh();
            store.loadColumns(1);
            QTRY_COMPARE(provider->columns.size(), 1);
            QTRY_COMPARE(provider->topLevel.size(), 1);
        }
        // Completing the promises resumes code whose store no longer exists. There is no value to
        // compare: the test passes if nothing touches the destroyed object.
        release(provider->topLevel[0], snapshot({"a"}));
        release(provider->columns[0].second, QList<ColumnInfo> {column("id")});
        QTest::qWait(20);
    }

    void newLoadsUseTheReplacedProvider()
    {
        Fixture f;
        auto second = std::make_shared<ScriptedProvider>();
        QSignalSpy changed(&f.store, &SchemaIndexStore::providerChanged);
        // Replacing the provider has to take effect for the next load, with no refresh in between.
        f.store.setProvider(second);
        QCOMPARE(changed.count(), 1);
        f.store.loadColumns(3);
        QTRY_COMPARE(second->columns.size(), 1);
        // The old provider must not be asked as well.
        QVERIFY(f.provider->columns.isEmpty());
        release(second->columns[0].second, QList<ColumnInfo> {});
    }
};

VANTOREL_TEST_MAIN(SchemaIndexTest)
#include "tst_schema_index.moc"
