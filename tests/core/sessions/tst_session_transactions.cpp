/*
 * Runs transactions of DatabaseSession on three engines and looks at their effect from outside.
 * prepare opens two sessions on the same database, m_session under test and m_observer as the
 * onlooker, and makes a table with the single row (1, 'old'). The tests change that row and
 * compare what seen() reads through the observer. Where only the outcome counts they block on a
 * coroutine; where waiting itself is tested they start one and look at a flag before the
 * transaction ends. cleanup drops the table and closes both sessions.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/sessions/DatabaseSession.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace vantorel;

Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

// Awaits task, noting when it is done, so a test can look while it waits.
QCoro::Task<> watch(QCoro::Task<QueryResult> task, std::optional<QueryResult> *result,
                    QString *error, bool *done)
{
    // Success and failure both go on to set done, so the flag means finished, not succeeded. The
    // pointers are written late, so what they point to must outlive the task.
    try {
        *result = co_await std::move(task);
    } catch (const UserFacingError &failure) {
        *error = failure.message();
    } catch (const std::exception &failure) {
        *error = QString::fromUtf8(failure.what());
    }
    *done = true;
}

} // namespace

// Transactions of a session on the real PostgreSQL, MariaDB and a SQLite file: what a
// separate connection sees after commit and rollback, and where the session's other
// statements run meanwhile.
class SessionTransactionsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    DatabaseEngine m_engine = DatabaseEngine::postgres;
    DatabaseSessionPtr m_session;
    DatabaseSessionPtr m_observer;
    QString m_table;

    // A refused connection does not throw here; it leaves the session without a driver, which
    // prepare checks.
    DatabaseSessionPtr connect(const QString &sqlitePath)
    {
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), m_engine);
        test::waitFor(
            session->connect(test::engineParameters(m_engine, {sqlitePath, {}, false}), nullptr));
        return session;
    }
    // The table name replaces %1, so sql has to hold that marker.
    QueryResult run(const DatabaseSessionPtr &session, const QString &sql)
    {
        return test::waitFor(session->run(sql.arg(m_table)));
    }
    // The value of the one row, as a separate connection sees it.
    QString seen()
    {
        return run(m_observer, QStringLiteral("SELECT v FROM %1"))
            .rows.cell(0, 0)
            .value_or(QString());
    }

    // Each call takes a new SQLite file and a new table name, so that runs on a shared server do
    // not collide: "tx_" and the first 12 of 32 hex digits make 15 characters. Both sessions get
    // the same path, or the observer would look into another SQLite file.
    bool prepare(DatabaseEngine engine)
    {
        m_engine = engine;
        const QString path = m_dir.filePath(QUuid::createUuid().toString(QUuid::Id128) + ".db");
        m_session = connect(path);
        m_observer = connect(path);
        // Leaving before m_table is set also tells cleanup that there is no table to drop.
        if (!m_session->driver() || !m_observer->driver())
            return false;
        m_table = QStringLiteral("tx_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        run(m_session, QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, v varchar(20))"));
        run(m_session, QStringLiteral("INSERT INTO %1 VALUES (1, 'old')"));
        return true;
    }

    static void engines()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("postgres") << DatabaseEngine::postgres;
        QTest::newRow("mariadb") << DatabaseEngine::mysql;
        QTest::newRow("sqlite") << DatabaseEngine::sqlite;
    }

// This is a macro because QVERIFY2 returns from the function it stands in; inside a helper
// function it would leave only the helper and the test would go on without a table.
#define OPEN(engine)                                                                               \
    VANTOREL_REQUIRE_ENGINE(engine);                                                               \
    QVERIFY2(prepare(engine), "the fixture table could not be made")

private Q_SLOTS:
    // The drop needs the session's driver, so it comes before the disconnects. errorOf turns a
    // failed drop into a text that is ignored here, and the sessions are still closed. The members
    // are emptied because a test that stops before prepare would otherwise find the previous
    // test's table and sessions.
    void cleanup()
    {
        if (m_session && m_session->driver() && !m_table.isEmpty())
            test::errorOf(m_session->run(QStringLiteral("DROP TABLE ") + m_table));
        for (const auto &session : {m_session, m_observer}) {
            if (session)
                test::waitFor(session->disconnect());
        }
        m_session.reset();
        m_observer.reset();
        m_table.clear();
    }

    void commitShowsAndRollbackUndoes_data()
    {
        engines();
    }
    void commitShowsAndRollbackUndoes()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN(engine);
        const QString update = QStringLiteral("UPDATE %1 SET v = 'new'").arg(m_table);

        // The observer must not see the update before the end, and after the rollback neither
        // connection sees it. The read through m_session also shows that the session takes
        // statements again.
        SessionTransactionPtr rolled = test::wait(m_session->beginTransaction());
        QVERIFY(rolled);
        test::wait(rolled->runStatement(update, {}));
        QCOMPARE(seen(), QStringLiteral("old"));
        test::waitFor(rolled->rollback());
        QVERIFY(rolled->isEnded());
        QCOMPARE(seen(), QStringLiteral("old"));
        QCOMPARE(run(m_session, QStringLiteral("SELECT v FROM %1")).rows.cell(0, 0),
                 CellText(QStringLiteral("old")));

        SessionTransactionPtr committed = test::wait(m_session->beginTransaction());
        test::wait(committed->runStatement(update, {}));
        test::wait(committed->commit());
        QCOMPARE(seen(), QStringLiteral("new"));
        // An ended transaction refuses further statements; otherwise this update would run with
        // nothing to roll it back.
        QVERIFY(!test::errorOf(committed->runStatement(update, {})).isEmpty());
    }

    // A failed statement inside leaves the transaction to the owner's rollback: the earlier
    // statement is undone with it.
    void failureInsideIsRolledBackWhole_data()
    {
        engines();
    }
    void failureInsideIsRolledBackWhole()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN(engine);
        SessionTransactionPtr transaction = test::wait(m_session->beginTransaction());
        test::wait(transaction->runStatement(
            QStringLiteral("UPDATE %1 SET v = 'first'").arg(m_table), {}));
        // Key 1 is taken by the row from prepare, so the primary key refuses this insert.
        // PostgreSQL then blocks the transaction until its end, while MariaDB and SQLite keep
        // 'first' pending; it takes the rollback to bring back 'old' on all three.
        QVERIFY(
            !test::errorOf(transaction->runStatement(
                               QStringLiteral("INSERT INTO %1 VALUES (1, 'dup')").arg(m_table), {}))
                 .isEmpty());
        test::waitFor(transaction->rollback());
        QCOMPARE(seen(), QStringLiteral("old"));
        // The session goes on normally afterwards.
        QCOMPARE(run(m_session, QStringLiteral("SELECT count(*) FROM %1")).rows.cell(0, 0),
                 CellText(QStringLiteral("1")));
    }

    // On one connection the session's other statements wait for the end and are not part of
    // what is rolled back; PostgreSQL runs them beside the transaction on a connection of
    // their own.
    void otherStatementsStayOutside_data()
    {
        engines();
    }
    void otherStatementsStayOutside()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN(engine);
        const bool beside = engine == DatabaseEngine::postgres;
        SessionTransactionPtr transaction = test::wait(m_session->beginTransaction());
        test::wait(transaction->runStatement(
            QStringLiteral("UPDATE %1 SET v = 'inside'").arg(m_table), {}));

        std::optional<QueryResult> write;
        QString writeError;
        bool writeDone = false;
        // A QCoro task runs at once up to its first wait, so the insert and the select are both
        // under way while the transaction is open. Awaiting them here would block the test on the
        // engines that hold them back until the rollback.
        QCoro::Task<> writer = watch(
            m_session->run(QStringLiteral("INSERT INTO %1 VALUES (2, 'outside')").arg(m_table)),
            &write, &writeError, &writeDone);
        std::optional<QueryResult> read;
        QString readError;
        bool readDone = false;
        QCoro::Task<> reader
            = watch(m_session->run(QStringLiteral("SELECT v FROM %1 WHERE id = 1").arg(m_table)),
                    &read, &readError, &readDone);
        if (beside) {
            QTRY_VERIFY(readDone);
            QCOMPARE(read->rows.cell(0, 0), CellText(QStringLiteral("old")));
            // Its insert of another key does not wait for the row lock of the update.
            QTRY_VERIFY(writeDone);
        } else {
            // qWait runs the event loop, so a statement that was not held back would get the
            // chance to finish in these 300 ms.
            QTest::qWait(300);
            QVERIFY(!writeDone);
            QVERIFY(!readDone);
        }
        test::waitFor(transaction->rollback());
        // Both tasks are awaited before the checks because they write to the locals above.
        test::waitFor(std::move(writer));
        test::waitFor(std::move(reader));
        // The errors are compared first: a failed select leaves read empty, and the check after
        // them dereferences it.
        QCOMPARE(writeError, QString());
        QCOMPARE(readError, QString());
        QCOMPARE(read->rows.cell(0, 0), CellText(QStringLiteral("old")));
        // Row 2 survived the rollback, so the insert was not part of the transaction, while
        // 'inside' on row 1 is gone.
        QCOMPARE(run(m_observer, QStringLiteral("SELECT v FROM %1 WHERE id = 2")).rows.cell(0, 0),
                 CellText(QStringLiteral("outside")));
        QCOMPARE(seen(), QStringLiteral("old"));
    }

    // A transaction begun while one holds the connection waits for it too.
    void transactionsTakeTurns_data()
    {
        // engines() would add PostgreSQL, whose session is not bound to one connection, so the two
        // rows are listed here.
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("mariadb") << DatabaseEngine::mysql;
        QTest::newRow("sqlite") << DatabaseEngine::sqlite;
    }
    void transactionsTakeTurns()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN(engine);
        SessionTransactionPtr first = test::wait(m_session->beginTransaction());
        bool secondBegun = false;
        // The session and the flag are parameters and not captures: a coroutine copies its
        // parameters into its own frame, while captures stay in the lambda object.
        auto beginSecond
            = [](DatabaseSessionPtr session, bool *begun) -> QCoro::Task<SessionTransactionPtr> {
            // The flag is set after the await, so it tells that the transaction was granted and
            // not merely asked for.
            SessionTransactionPtr second = co_await session->beginTransaction();
            *begun = true;
            co_return second;
        };
        QCoro::Task<SessionTransactionPtr> second = beginSecond(m_session, &secondBegun);
        QTest::qWait(200);
        QVERIFY(!secondBegun);
        // The commit gives the connection free; without it the wait for the second transaction
        // would not end.
        test::wait(first->commit());
        SessionTransactionPtr next = test::wait(std::move(second));
        QVERIFY(secondBegun);
        // The second transaction is ended too, or the DROP TABLE in cleanup would wait behind it.
        test::waitFor(next->rollback());
    }

    void withoutDriverNotConnected()
    {
        // This session is never connected. If the refused begin kept its hold on the connection,
        // the run after it would wait instead of answering. m_session stays null, so cleanup has
        // nothing to do.
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::sqlite);
        QCOMPARE(test::errorOf(session->beginTransaction()), QStringLiteral("Not connected."));
        // No hold is left behind.
        QCOMPARE(test::errorOf(session->run(QStringLiteral("SELECT 1"))),
                 QStringLiteral("Not connected."));
    }
};

QTEST_GUILESS_MAIN(SessionTransactionsTest)
#include "tst_session_transactions.moc"
