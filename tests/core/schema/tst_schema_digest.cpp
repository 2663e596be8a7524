/*
 * Checks the text digest that SchemaIndexStore builds for a list of relation names, and its count
 * of relations without sequences. A provider with a fixed catalogue feeds the store, and the
 * fixture fills that catalogue before refreshing, so most tests can read results at once. A digest
 * block is the qualified name followed by one line per column, or by a note when the columns are
 * not loaded.
 */
#include "fixtures/TestSupport.h"

#include "core/database/PostgresDialect.h"
#include "core/platform/UserFacingError.h"
#include "core/schema/SchemaIndexStore.h"

using namespace vantorel;

namespace {

// Answers a fixed catalogue at once; per-relation column loads fail or never finish on demand.
class FixedProvider : public SchemaProvider
{
public:
    // Handed out when loadTopLevel runs, so it must be filled before the store is refreshed.
    SchemaTopLevel top;
    QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken) override { co_return top; }
    QCoro::Task<QList<ColumnInfo>> loadColumns(qint64, CancellationToken) override
    {
        throw UserFacingError(QStringLiteral("denied"));
        // Never reached, but it makes the function a coroutine. Without it the exception would
        // leave the call directly instead of travelling in the task.
        co_return QList<ColumnInfo> {};
    }
    QCoro::Task<QList<IndexInfo>> loadIndexes(qint64, CancellationToken) override { co_return {}; }
    QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64, CancellationToken) override
    {
        co_return {};
    }
    QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64, CancellationToken) override
    {
        co_return {};
    }
};

RelationInfo relation(qint64 id, const char *schema, const char *name,
                      RelationKind kind = RelationKind::table)
{
    RelationInfo r;
    r.id = id;
    r.schema = QString::fromLatin1(schema);
    r.name = QString::fromLatin1(name);
    r.kind = kind;
    return r;
}

ColumnInfo column(const char *name, const char *type, bool pk, bool notNull,
                  std::optional<FKTarget> fk = std::nullopt)
{
    ColumnInfo c;
    c.name = QString::fromLatin1(name);
    c.dataType = QString::fromLatin1(type);
    c.isPrimaryKey = pk;
    c.notNull = notNull;
    c.fkTarget = fk;
    return c;
}

struct Fixture
{
    // Declared before the store because members are initialised in this order and the store takes
    // the provider.
    std::shared_ptr<FixedProvider> provider = std::make_shared<FixedProvider>();
    SchemaIndexStore store {provider, std::make_shared<PostgresDialect>()};

    Fixture()
    {
        auto &top = provider->top;
        // The two "orders" relations differ only in schema, and their order here decides which one
        // a bare name finds.
        top.relations = Loaded<QList<RelationInfo>>::loaded(
            {relation(1, "public", "orders"), relation(2, "sales", "orders"),
             relation(3, "public", "order_view", RelationKind::view),
             relation(4, "public", "orders_id_seq", RelationKind::sequence),
             relation(5, "public", "empty"), relation(6, "public", "unloaded")});
        top.allColumns.insert(
            1,
            {column("id", "bigint", true, true),
             column("customer_id", "integer", false, true, FKTarget {"public", "customers", "id"}),
             column("note", "text", false, false)});
        top.allColumns.insert(2, {column("ref", "uuid", false, false, FKTarget {"s", "t", "c"})});
        // An empty list counts as loaded. Relation 6 gets no entry at all, which the digest must
        // report differently.
        top.allColumns.insert(5, {});
        // The provider answers without suspending, so the snapshot is in place when the
        // constructor returns and tests need not wait.
        store.refresh();
    }
};

} // namespace

class SchemaDigestTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingIsKnownWhileRelationsLoad()
    {
        auto provider = std::make_shared<FixedProvider>();
        SchemaIndexStore store(provider, std::make_shared<PostgresDialect>());
        // Without a refresh the count is zero, while the digest says that the schema is missing
        // instead of returning an empty text.
        QCOMPARE(store.nonSequenceRelationCount(), 0);
        QCOMPARE(store.relationDigest({QStringLiteral("orders")}),
                 QStringLiteral("(schema not loaded)"));
    }

    void countLeavesOutSequences()
    {
        Fixture f;
        // Six relations minus the one sequence; the view counts.
        QCOMPARE(f.store.nonSequenceRelationCount(), 5);
    }

    void digestLists_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        // Markers appear in the order PK, NN, FK, and a missing one leaves no gap, as the "note"
        // line shows.
        const QString orders
            = QStringLiteral("public.orders\n"
                             "  - id  bigint  PK  NN\n"
                             "  - customer_id  integer  NN  FK \u2192 public.customers.id\n"
                             "  - note  text");
        QTest::newRow("bare name takes the first") << QStringList {"orders"} << orders;
        QTest::newRow("qualified picks its schema")
            << QStringList {"sales.orders"}
            << QStringLiteral("sales.orders\n  - ref  uuid  FK \u2192 s.t.c");
        // Names must match exactly. A miss yields an empty text, not a note.
        QTest::newRow("case matters") << QStringList {"Orders"} << QString();
        QTest::newRow("quotes matter") << QStringList {"\"orders\""} << QString();
        // Repeated names are not merged; blocks are joined by a blank line.
        QTest::newRow("twice") << QStringList {"orders", "orders"} << orders + "\n\n" + orders;
        QTest::newRow("empty loaded list")
            << QStringList {"empty"} << QStringLiteral("public.empty");
        QTest::newRow("never loaded") << QStringList {"unloaded"}
                                      << QStringLiteral("public.unloaded\n  (columns not loaded)");
        // Sequences are left out of the count but can still be looked up by name.
        QTest::newRow("sequence by name")
            << QStringList {"orders_id_seq"}
            << QStringLiteral("public.orders_id_seq\n  (columns not loaded)");
        // The unknown name is skipped without leaving a separator behind.
        QTest::newRow("unknown names give nothing")
            << QStringList {"nope", "empty"} << QStringLiteral("public.empty");
    }

    void digestLists()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        Fixture f;
        QCOMPARE(f.store.relationDigest(names), expected);
    }

    void failedColumnLoadsShowAsNotLoaded()
    {
        Fixture f;
        // The snapshot has no columns for relation 6, so this call reaches the provider and fails.
        f.store.loadColumns(6);
        QTRY_VERIFY(f.store.columnsByOID().value(6).isFailed());
        // A failed load reads like one never started; the error text stays out of the digest.
        QCOMPARE(f.store.relationDigest({QStringLiteral("public.unloaded")}),
                 QStringLiteral("public.unloaded\n  (columns not loaded)"));
    }
};

VANTOREL_TEST_MAIN(SchemaDigestTest)
#include "tst_schema_digest.moc"
