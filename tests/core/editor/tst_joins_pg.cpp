/*
 * Runs the JOIN suggestions against a catalogue read from a live PostgreSQL server, where the keys
 * come from real constraints. Setup creates a database with a random name, fills it with
 * FixtureSQL and loads a SchemaIndexStore through SchemaIntrospector; the tests then share that
 * store, and cleanup drops the database. Without the VANTOREL_TEST_PG service, setup returns early
 * and the members stay empty, so each test must ask for the service before it uses them.
 */
#include "FilledStore.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/TestSupport.h"

#include "core/drivers/postgres/PgPool.h"
#include "core/drivers/postgres/SchemaIntrospector.h"
#include "core/editor/SQLCompletionEngine.h"
#include "core/editor/StrictQuoting.h"

#include <QUuid>
#include <QtTest>

#include <memory>

using namespace vantorel;
using namespace Qt::StringLiterals;

namespace {

// Waits for the statement to finish and drops its result, so that later statements can rely on it.
void execute(PgPool &pool, const QString &sql)
{
    test::await(pool.query(sql, {}));
}

// Created in this order, so constraint OIDs ascend with it.
const char *const FixtureSQL[] = {
    "CREATE TABLE \"Users\" (id integer PRIMARY KEY)",
    "CREATE TABLE customers (id integer PRIMARY KEY)",
    "CREATE TABLE orders (id integer PRIMARY KEY, customer_id integer REFERENCES customers (id))",
    "CREATE TABLE order_items (line integer, order_id integer REFERENCES orders (id))",
    "CREATE TABLE employees (id integer PRIMARY KEY, manager_id integer REFERENCES employees (id))",
    "CREATE TABLE messages (id integer, sender_id integer REFERENCES \"Users\" (id),"
    " recipient_id integer REFERENCES \"Users\" (id))",
    "CREATE TABLE order_lines (order_id integer, line_no integer, PRIMARY KEY (order_id, line_no))",
    // The key's columns stand in the other order in the table.
    "CREATE TABLE shipments (line_no integer, order_id integer,"
    " FOREIGN KEY (order_id, line_no) REFERENCES order_lines (order_id, line_no))",
    "CREATE SCHEMA sales",
    "CREATE TABLE sales.invoices (id integer, customer_id integer REFERENCES public.customers "
    "(id))",
};

} // namespace

class TestJoinsPg : public QObject
{
    Q_OBJECT

    std::optional<PgConfiguration> m_admin;
    // Left empty when no service is configured; m_admin is what cleanup goes by.
    QString m_database;
    std::shared_ptr<PgPool> m_pool;
    std::unique_ptr<SchemaIndexStore> m_store;

private Q_SLOTS:
    void initTestCase()
    {
        const auto pg = test::serviceFromEnvironment("VANTOREL_TEST_PG");
        if (!pg)
            return;
        m_admin = test::pgConfiguration(*pg);
        // The Id128 form has only hexadecimal digits, and with the joins_ prefix the name needs no
        // quotes in the SQL below. The random part keeps parallel runs apart.
        m_database = u"joins_"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);
        {
            // A database can't be created or dropped from within itself, so a short-lived pool on
            // the configured one does it. Using template0 allows UTF8 whatever encoding template1
            // has.
            PgPool admin(*m_admin);
            execute(admin,
                    u"CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'"_s.arg(m_database));
            admin.close();
        }
        PgConfiguration fixture = *m_admin;
        fixture.database = m_database;
        m_pool = std::make_shared<PgPool>(fixture);
        for (const char *sql : FixtureSQL)
            execute(*m_pool, QString::fromUtf8(sql));

        // A lambda can't capture a member by name, so a local copy is taken; through it the
        // introspector shares ownership of the pool.
        std::shared_ptr<PgPool> pool = m_pool;
        auto catalogue = std::make_shared<SchemaIntrospector>([pool] { return pool; },
                                                              [](const ConsoleEntry &) {});
        m_store
            = std::make_unique<SchemaIndexStore>(catalogue, std::make_shared<PostgresDialect>());
        m_store->refresh();
        // refresh() returns before the catalogue is there, so this keeps the event loop running
        // until it ends, for at most 30 seconds. Ending is not succeeding, hence the separate
        // isLoaded() check.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isRefreshing(), 30000);
        QVERIFY(m_store->relations().isLoaded());
    }

    void cleanupTestCase()
    {
        if (!m_admin)
            return;
        // The store goes first, as its introspector still holds the pool that is closed next.
        m_store.reset();
        if (m_pool)
            m_pool->close();
        PgPool admin(*m_admin);
        // IF EXISTS covers a setup that stopped before the database was created, and FORCE ends
        // sessions still connected to it, which would otherwise block the drop.
        execute(admin, u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(m_database));
    }

    void joinItems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("worked example")
            << u"SELECT * FROM orders o JOIN ‸"_s
            << QStringList {u"order_items|order_items o2 ON o2.order_id = o.id|↗ 1 FK|125"_s,
                            u"customers|customers c ON c.id = o.customer_id|↙ 1 FK|105"_s};
        // shipments declares line_no before order_id, but its key lists order_id first. The ON
        // clause must follow the key.
        QTest::newRow("composite key in key order")
            << u"SELECT * FROM shipments s JOIN ‸"_s
            << QStringList {u"order_lines|order_lines o ON o.order_id = s.order_id"
                            " AND o.line_no = s.line_no|↙ 2 FKs|105"_s};
        QTest::newRow("self-reference")
            << u"SELECT * FROM employees e JOIN ‸"_s
            << QStringList {u"employees (manager)|employees m ON m.manager_id = e.id|↻ 1 FK|115"_s};
        QTest::newRow("two keys to a mixed-case table")
            << u"SELECT * FROM \"Users\" u JOIN ‸"_s
            << QStringList {
                   u"messages (sender_id)|messages m ON m.sender_id = u.id|↗ 1 FK|125"_s,
                   u"messages (recipient_id)|messages m2 ON m2.recipient_id = u.id|↗ 1 FK|125"_s};
        // The base here is messages, and the mixed-case table is the target: its label is plain,
        // its inserted name quoted. The two items take u and u2.
        QTest::newRow("from the mixed-case table, unaliased")
            << u"SELECT * FROM messages JOIN ‸"_s
            << QStringList {
                   u"Users (sender_id)|\"Users\" u ON u.id = messages.sender_id|↙ 1 FK|105"_s,
                   u"Users (recipient_id)|\"Users\" u2 ON u2.id = messages.recipient_id|"
                   "↙ 1 FK|105"_s};
        QTest::newRow("a target in schema sales")
            << u"SELECT * FROM customers c JOIN ‸"_s
            << QStringList {
                   u"orders|orders o ON o.customer_id = c.id|↗ 1 FK|125"_s,
                   u"sales.invoices|sales.invoices i ON i.customer_id = c.id|↗ 1 FK|125"_s};
        QTest::newRow("a base in schema sales")
            << u"SELECT * FROM sales.invoices JOIN ‸"_s
            << QStringList {u"customers|customers c ON c.id = sales.invoices.customer_id|"
                            "↙ 1 FK|105"_s};
    }

    void joinItems()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        // Has to come before m_store is used, which is null when the service is absent.
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Q_UNUSED(pg);
        const SQLCompletionEngine engine(m_store.get());
        QCOMPARE(test::joinRows(engine, text), rows);
    }

    void lintFlagsTheFoldedName()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Q_UNUSED(pg);
        const QString text = u"SELECT * FROM users u JOIN messages m ON m.sender_id = u.id"_s;
        const QString fix = u"\"Users\""_s;
        // \"SELECT * FROM \" is 14 characters long, so users starts at offset 14 and spans 5.
        // PostgreSQL folds the unquoted name to lower case, and the fixture only has \"Users\".
        const SQLDiagnostic expected {
            {14, 5},
            SQLDiagnostic::Severity::warning,
            u"Identifier \"Users\" must be quoted to refer to this object on PostgreSQL."_s,
            fix,
            u"Replace with "_s + fix};
        QCOMPARE(checkStrictQuoting(text, *m_store), QList<SQLDiagnostic> {expected});

        // The fixed text is what the server takes.
        QString fixed = text;
        // Applies the fix just as the range describes it, replacing 5 characters with 7. The
        // result is then checked twice, by the linter and by the server.
        fixed.replace(expected.range.location, expected.range.length, expected.fix);
        QVERIFY(checkStrictQuoting(fixed, *m_store).isEmpty());
        execute(*m_pool, fixed);
    }
};

VANTOREL_TEST_MAIN(TestJoinsPg)
#include "tst_joins_pg.moc"
