/*
 * Commits staged edits and deletions through a table tab's model to real PostgreSQL, MariaDB and
 * SQLite databases and checks both the page and the stored rows afterwards. A test makes a Fixture
 * for its engine, creates a table through the observer session, calls open() and load(), stages
 * work with edit() or stageDeletes() and then commits it. The observer also plays the other user,
 * who changes, deletes or locks rows between staging and commit. The page must be loaded before
 * anything is staged, since edits and selections are offsets into the loaded rows. Deletions, and
 * edits whose rows have changed meanwhile, end in a reload, which settle() waits for.
 */
#include "fixtures/ConsoleLog.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/tables/TableDataTabModel.h"

#include <QUuid>
#include <QtTest>

using namespace vantorel;
using vantorel::test::tableColumn;

namespace {

// The options carry what differs per engine: a file path for SQLite, a database name for MariaDB.
// A failed connect is only warned about, so the session returned may be unconnected.
DatabaseSessionPtr connectSession(DatabaseEngine engine, const test::EngineConnection &options = {})
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    test::waitFor(session->connect(test::engineParameters(engine, options), nullptr));
    if (session->state().kind != DatabaseSession::State::Kind::connected)
        qWarning("connect failed: %s", qPrintable(session->state().message));
    return session;
}

QString uniqueName(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// A table tab's model on a real server with its console and inspector recorded, and a second
// session that looks at (and changes) the server from outside.
struct Fixture
{
    DatabaseEngine engine = DatabaseEngine::postgres;
    DatabaseSessionPtr session;
    DatabaseSessionPtr observer;
    test::ConsoleLog console;
    // Counts the calls of clearInspectedRow, which is how a test sees that a commit has emptied
    // the inspector.
    int inspectorClears = 0;
    QString schema;
    QString relation;
    std::shared_ptr<TableDataPageState> state;
    std::unique_ptr<TableDataTabModel> model;

    // Uses the observer, so set-up and outside changes come from another connection than the one
    // the model commits on. What cell() and nameOf() read back is therefore what has really been
    // committed.
    QueryResult run(const QString &sql) const { return test::waitFor(observer->run(sql)); }
    QString cell(const QString &sql) const
    {
        const QueryResult result = run(sql);
        return result.rows.isEmpty() ? QString() : result.rows.cell(0, 0).value_or(QString());
    }
    QString qualified() const { return observer->dialect()->qualifiedName(schema, relation); }
    QStringList messages(ConsoleEntry::Kind kind) const
    {
        QStringList list;
        for (const ConsoleEntry &entry : console) {
            if (entry.kind == kind)
                list.append(entry.message);
        }
        return list;
    }
    // Takes in each kind except notices, so error and system lines are included and a caller has
    // to filter for the statement it wants.
    QStringList statements() const
    {
        QStringList list;
        for (const ConsoleEntry &entry : console) {
            if (entry.kind != ConsoleEntry::Kind::notice)
                list.append(entry.message);
        }
        return list;
    }
    void open(qint64 oid, RelationKind kind, const QList<ColumnInfo> &columns,
              qint64 pageSize = 200)
    {
        state = std::make_shared<TableDataPageState>(schema, relation, oid, kind);
        state->setColumns(columns);
        state->setPageSize(pageSize);
        // Copied so that the lambda owns the session and does not depend on the fixture for it.
        const DatabaseSessionPtr tabSession = session;
        TableDataTabModel::Workspace seam;
        seam.session = [tabSession] {
            return tabSession;
        };
        // Reaches the counter through this, so the fixture must stay where it is and outlive the
        // model. cleanup() resets the model first for the same reason.
        seam.clearInspectedRow = [this] {
            ++inspectorClears;
        };
        seam.console = console.sink();
        // The connection is never read-only here, so a refusal in these tests comes from the table
        // itself.
        seam.readOnly = [] {
            return false;
        };
        model = std::make_unique<TableDataTabModel>(seam);
        model->setPageState(state);
        model->setLoader(TableDataLoader(session, console.sink()));
    }
    void load(qint64 page)
    {
        test::wait(model->loadPage(state.get(), page, false));
        // On failure this returns from load() alone; the test is marked as failed, but its later
        // steps still run.
        QVERIFY(!state->error());
    }
    // Table n rows: ids 1 to n, a name each and a CHECK that refuses the name "bad".
    void makeTable(int rows, bool key = true)
    {
        // The CHECK gives the tests a value the server will refuse. Without a key the table has no
        // column to find a row by, which forces the model onto the row's address.
        run(QStringLiteral("CREATE TABLE %1 (id int%2, name varchar(20) CHECK (name <> 'bad'))")
                .arg(qualified(), key ? QStringLiteral(" PRIMARY KEY") : QString()));
        QStringList values;
        for (int i = 1; i <= rows; ++i)
            values.append(QStringLiteral("(%1, 'row %1')").arg(i));
        // Needs at least one row, as an empty VALUES list is a syntax error.
        run(QStringLiteral("INSERT INTO %1 VALUES %2")
                .arg(qualified(), values.join(QStringLiteral(", "))));
    }
    qint64 postgresOID() const
    {
        // An unknown name makes the regclass cast fail on the server; a result that is no number
        // turns into 0.
        return cell(QStringLiteral("SELECT '%1'::regclass::oid::int8").arg(qualified()))
            .toLongLong();
    }
    QString nameOf(int id) const
    {
        return cell(QStringLiteral("SELECT name FROM %1 WHERE id = %2").arg(qualified()).arg(id));
    }
    // Edits column 1, the name, and takes the offset within the loaded page, not the id: offset 2
    // on the first page is the row with id 3.
    void edit(qint64 row, const QString &value) { model->cellEdited(row, 1, value); }
    // Returns when the commit is over, whether it succeeded or not, so callers look at
    // state->error() next. Do not use it while a test holds a lock on an edited row: the wait
    // would run out before the lock is released.
    void commitEdits()
    {
        model->commitEdits();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isCommittingEdits(), 15000);
    }
    void commitDeletes()
    {
        model->commitDeletes();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isCommittingDeletes(), 15000);
    }
    // Needed after a commit that reloads the page. Without it the test could compare the rows from
    // before the reload.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(state->loading() == TableDataPageState::LoadingState::idle, 15000);
    }
};

} // namespace

// A macro, because the return hidden in QFAIL and QSKIP has to leave the test function. The
// missing service is a failure where services are required and a skip elsewhere.
#define NEEDS_SERVICE(engine)                                                                      \
    if (const auto missing = test::missingEngineService(engine)) {                                 \
        if (test::servicesRequired())                                                              \
            QFAIL(qPrintable(*missing));                                                           \
        QSKIP(qPrintable(*missing));                                                               \
    }

// The table tab's staged edits and deletions committed to the real PostgreSQL and MariaDB.
class TestTableStagedWorkServers : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;
    // One directory for the whole run, deleted together with the test object, which is why
    // cleanup() has no step for SQLite.
    QTemporaryDir m_sqliteDir;

    // The engine is left at the fixture's default, PostgreSQL. The reference returned is valid
    // until cleanup().
    Fixture &postgres(const QString &prefix)
    {
        m_fixture = std::make_unique<Fixture>();
        Fixture &f = *m_fixture;
        f.session = connectSession(f.engine);
        f.observer = connectSession(f.engine);
        f.schema = QStringLiteral("public");
        f.relation = uniqueName(prefix);
        return f;
    }

    Fixture &mariadb(const QString &prefix)
    {
        m_fixture = std::make_unique<Fixture>();
        Fixture &f = *m_fixture;
        f.engine = DatabaseEngine::mysql;
        // The observer connects before the tab's session, because the database that session opens
        // does not exist until the observer has created it.
        f.observer = connectSession(f.engine);
        f.schema = uniqueName(QStringLiteral("tsw_"));
        test::waitFor(f.observer->run(QStringLiteral("CREATE DATABASE ")
                                      + f.observer->dialect()->quoteIdentifier(f.schema)));
        f.session = connectSession(f.engine, {{}, f.schema});
        f.relation = uniqueName(prefix);
        return f;
    }

    // Both sessions open the same new file, as an in-memory database would be private to one
    // connection. With a fresh file per fixture the relation needs no unique name, and main is
    // SQLite's own name for the opened database.
    Fixture &sqlite(const QString &relation)
    {
        m_fixture = std::make_unique<Fixture>();
        Fixture &f = *m_fixture;
        f.engine = DatabaseEngine::sqlite;
        const test::EngineConnection file {m_sqliteDir.filePath(uniqueName("t_") + ".sqlite")};
        f.session = connectSession(f.engine, file);
        f.observer = connectSession(f.engine, file);
        f.schema = QStringLiteral("main");
        f.relation = relation;
        return f;
    }

    QList<ColumnInfo> keyed() const
    {
        return {tableColumn(QStringLiteral("id"), 1, true), tableColumn(QStringLiteral("name"), 2)};
    }
    // The same columns as keyed() without the key flag, so the model must identify rows by their
    // address or refuse to change them.
    QList<ColumnInfo> keyless() const
    {
        return {tableColumn(QStringLiteral("id"), 1), tableColumn(QStringLiteral("name"), 2)};
    }

private slots:
    void cleanup()
    {
        if (!m_fixture)
            return;
        Fixture &f = *m_fixture;
        // Must come first: the model's callbacks point into the fixture, and its sessions are
        // disconnected below.
        f.model.reset();
        try {
            if (f.engine == DatabaseEngine::postgres && f.observer)
                f.run(QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE").arg(f.qualified()));
            if (f.engine == DatabaseEngine::mysql && f.observer)
                f.run(QStringLiteral("DROP DATABASE ")
                      + f.observer->dialect()->quoteIdentifier(f.schema));
        } catch (const std::exception &error) {
            // The error goes no further, so the sessions are disconnected even when the drop
            // fails.
            qWarning("cleanup failed: %s", error.what());
        }
        // Either pointer is null if building the fixture stopped halfway.
        for (const DatabaseSessionPtr &session : {f.session, f.observer}) {
            if (session)
                test::waitFor(session->disconnect());
        }
        m_fixture.reset();
    }

    // Three rows of page index 1: three UPDATEs in row order, the page shows what came back.
    void postgresEditsWriteBackWithoutReload()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("tsw_edit_"));
        // With 200 rows to a page, page index 1 holds ids 201 to 400, so offset 5 is id 206.
        f.makeTable(450);
        f.open(f.postgresOID(), RelationKind::table, keyed());
        f.load(1);
        QCOMPARE(f.state->rows().at(0).at(0), QStringLiteral("201"));
        // Staged out of row order on purpose, so the commit cannot lean on the order of typing.
        f.edit(7, QStringLiteral("seven"));
        f.edit(2, QStringLiteral("two"));
        f.edit(5, QStringLiteral("five"));
        // Cleared so that the statements counted below belong to the commit and not to the page
        // load.
        f.console.clear();
        // A reload would raise the generation. If it is unchanged, the new values were put into
        // the loaded rows in place.
        const quint64 generation = f.state->pageGeneration();
        const int clears = f.inspectorClears;

        f.commitEdits();

        QCOMPARE(f.state->pageGeneration(), generation); // no reload
        QCOMPARE(f.state->rows().at(2).at(1), QStringLiteral("two"));
        QCOMPARE(f.state->rows().at(5).at(1), QStringLiteral("five"));
        QCOMPARE(f.state->rows().at(7).at(1), QStringLiteral("seven"));
        QCOMPARE(f.nameOf(206), QStringLiteral("five"));
        QVERIFY(f.state->pendingEdits().isEmpty());
        QVERIFY(!f.state->error());
        QVERIFY(f.messages(ConsoleEntry::Kind::notice).isEmpty());
        QVERIFY(f.inspectorClears > clears);
        // Three edited rows are expected to give three UPDATE lines, one for each row.
        const QStringList updates = f.statements().filter(QStringLiteral("UPDATE"));
        QCOMPARE(updates.size(), 3);
    }

    // A row breaking a CHECK rolls back every row; every edit stays pending.
    void postgresFailingRowRollsBackAll()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("tsw_check_"));
        f.makeTable(10);
        f.open(f.postgresOID(), RelationKind::table, keyed());
        f.load(0);
        f.edit(0, QStringLiteral("first"));
        // The refused value sits in the middle, so one row has been written before the failure and
        // one is still to come. Row 1 reading "row 1" afterwards is what proves the rollback.
        f.edit(1, QStringLiteral("bad"));
        f.edit(2, QStringLiteral("third"));

        f.commitEdits();

        QCOMPARE(f.nameOf(1), QStringLiteral("row 1"));
        QCOMPARE(f.nameOf(3), QStringLiteral("row 3"));
        QCOMPARE(f.state->rows().at(0).at(1), QStringLiteral("row 1"));
        QCOMPARE(f.state->pendingEdits().size(), 3);
        QVERIFY(f.state->error());
        // The tab has to pass on the server's own message, which mentions the check constraint
        // that was broken.
        QVERIFY2(f.state->error()->contains(QStringLiteral("check"), Qt::CaseInsensitive),
                 qPrintable(*f.state->error()));
        // A second save after mending the bad value writes all three.
        f.edit(1, QStringLiteral("second"));
        // Mending the value replaced the pending edit of that cell, and the other two were still
        // staged, so this one commit writes three rows.
        f.commitEdits();
        QCOMPARE(f.nameOf(1), QStringLiteral("first"));
        QCOMPARE(f.nameOf(2), QStringLiteral("second"));
        QVERIFY(f.state->pendingEdits().isEmpty());
    }

    // A row whose key changed meanwhile comes back as no row: counted, then the page reloads.
    void postgresCountsRowsChangedMeanwhile()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("tsw_gone_"));
        f.makeTable(10);
        f.open(f.postgresOID(), RelationKind::table, keyed());
        f.load(0);
        f.edit(0, QStringLiteral("a"));
        f.edit(1, QStringLiteral("b"));
        f.edit(2, QStringLiteral("c"));
        // The row moves from id 2 to id 100 after its edit was staged. Its UPDATE then matches no
        // row, which is no SQL error, so the other two are committed and the notice says 2 of 3.
        f.run(QStringLiteral("UPDATE %1 SET id = 100 WHERE id = 2").arg(f.qualified()));
        const quint64 generation = f.state->pageGeneration();

        f.commitEdits();
        f.settle();

        QCOMPARE(f.messages(ConsoleEntry::Kind::notice),
                 QStringList {QStringLiteral(
                     "Updated 2 of 3 rows \u2014 others changed or already removed.")});
        // The page still shows a row that is no longer there under its old key, so this time a
        // reload is required.
        QVERIFY(f.state->pageGeneration() > generation);
        // The row that moved keeps its old name: the edit must not follow it to the new key.
        QCOMPARE(f.nameOf(100), QStringLiteral("row 2"));
        QCOMPARE(f.nameOf(3), QStringLiteral("c"));
    }

    void postgresCountsRowsDeletedMeanwhile()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("tsw_del_"));
        f.makeTable(10);
        f.open(f.postgresOID(), RelationKind::table, keyed());
        f.load(0);
        // Offsets 0 to 4 are ids 1 to 5. With 2 and 4 removed from outside, the commit finds three
        // of its five rows.
        f.model->setSelectedOffsets({0, 1, 2, 3, 4});
        f.model->stageDeletes();
        QCOMPARE(f.state->pendingDeleteOffsets().size(), 5);
        f.run(QStringLiteral("DELETE FROM %1 WHERE id IN (2, 4)").arg(f.qualified()));

        f.commitDeletes();
        f.settle();

        QCOMPARE(f.messages(ConsoleEntry::Kind::notice),
                 QStringList {QStringLiteral(
                     "Deleted 3 of 5 rows \u2014 others changed or already removed.")});
        QVERIFY(f.state->pendingDeleteOffsets().isEmpty());
        QVERIFY(f.model->selectedOffsets().isEmpty());
        QCOMPARE(f.cell(QStringLiteral("SELECT count(*) FROM %1").arg(f.qualified())),
                 QStringLiteral("5"));
        // Ten rows less five leave ids 6 to 10, so after the reload offset 0 shows id 6.
        QCOMPARE(f.state->rows().size(), 5);
        QCOMPARE(f.state->rows().at(0).at(0), QStringLiteral("6"));
    }

    // Without a key each UPDATE moves the row: the next edit and the delete follow it.
    void postgresKeylessRowFollowedAcrossEdits()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("tsw_ctid_"));
        f.makeTable(3, false);
        f.open(f.postgresOID(), RelationKind::table, keyless());
        f.load(0);
        // Asked after load(), because the row addresses arrive with the page.
        QVERIFY(f.model->canIdentifyRows());
        const CellText before = f.state->ctidValues().value(1);
        f.edit(1, QStringLiteral("once"));
        f.commitEdits();
        QVERIFY(!f.state->error());
        // PostgreSQL writes a new row version on an UPDATE, so the ctid changes. The page state
        // must take over the new one, or the second edit would look for the row at an address it
        // has left.
        QVERIFY(f.state->ctidValues().value(1) != before);
        f.edit(1, QStringLiteral("twice"));
        f.commitEdits();
        QVERIFY(!f.state->error());
        QCOMPARE(f.nameOf(2), QStringLiteral("twice"));
        QCOMPARE(f.state->rows().at(1).at(1), QStringLiteral("twice"));
        f.model->setSelectedOffsets({1});
        f.model->stageDeletes();
        f.commitDeletes();
        f.settle();
        // A row that could not be found would be counted in a notice, so silence means the delete
        // hit the row at its third address.
        QVERIFY(f.messages(ConsoleEntry::Kind::notice).isEmpty());
        QCOMPARE(f.cell(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM %1")
                            .arg(f.qualified())),
                 QStringLiteral("1,3"));
    }

    // Two partitions with a row at the same ctid: the edit and the delete touch one row.
    void postgresPartitionsShareACtid()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("tsw_part_"));
        f.run(QStringLiteral("CREATE TABLE %1 (id int, name varchar(20)) PARTITION BY RANGE (id)")
                  .arg(f.qualified()));
        // The ranges are 0 to 9 and 10 to 19, as the upper bound is exclusive. Id 1 lands in _a
        // and id 11 in _b, each as the first row of its own storage, so both get the same ctid.
        for (const auto &[suffix, from, to] : {std::tuple {"_a", 0, 10}, std::tuple {"_b", 10, 20}})
            f.run(QStringLiteral("CREATE TABLE %1 PARTITION OF %2 FOR VALUES FROM (%3) TO (%4)")
                      .arg(f.observer->dialect()->qualifiedName(f.schema, f.relation + suffix),
                           f.qualified())
                      .arg(from)
                      .arg(to));
        f.run(QStringLiteral("INSERT INTO %1 VALUES (1, 'a'), (11, 'b')").arg(f.qualified()));
        f.open(f.postgresOID(), RelationKind::partitionedTable, keyless());
        f.load(0);
        QCOMPARE(f.state->rows().size(), 2);
        QCOMPARE(f.state->ctidValues().value(0), f.state->ctidValues().value(1));
        // Nothing sorts the page of a table without a key, so the row with id 11 is looked up by
        // its value.
        const int row = f.state->rows().at(0).at(0) == QStringLiteral("11") ? 0 : 1;
        f.edit(row, QStringLiteral("edited"));
        f.commitEdits();
        QVERIFY(!f.state->error());
        // An UPDATE by ctid alone would match a row in both partitions. The name "a" is unchanged
        // only if the partition was part of the condition.
        QCOMPARE(f.nameOf(1), QStringLiteral("a"));
        QCOMPARE(f.nameOf(11), QStringLiteral("edited"));
        f.model->setSelectedOffsets({row});
        f.model->stageDeletes();
        f.commitDeletes();
        f.settle();
        QCOMPARE(
            f.cell(QStringLiteral("SELECT string_agg(id::text, ',') FROM %1").arg(f.qualified())),
            QStringLiteral("1"));
    }

    // A page change while a row waits on another connection's lock: the new page keeps its rows.
    void postgresPageChangeDuringCommitWritesNothingBack()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("tsw_lock_"));
        f.makeTable(20);
        f.open(f.postgresOID(), RelationKind::table, keyed(), 10);
        f.load(0);
        SessionTransactionPtr lock = test::waitFor(f.observer->beginTransaction());
        // FOR UPDATE holds the row until the transaction ends, so the model's UPDATE of id 1 has
        // to wait.
        test::waitFor(lock->runStatement(
            QStringLiteral("SELECT 1 FROM %1 WHERE id = 1 FOR UPDATE").arg(f.qualified()), {}));
        f.edit(0, QStringLiteral("locked"));
        // Calls the model directly, because the fixture's commitEdits() would wait for an end that
        // cannot come before the lock is released.
        f.model->commitEdits();
        QTest::qWait(300);
        // Still committing after 300 ms shows that the UPDATE is held up by the lock, which is the
        // state the page change has to hit.
        QVERIFY(f.model->isCommittingEdits());
        // A plain SELECT does not wait for row locks, so the next page loads while the commit
        // hangs.
        f.load(1);
        QCOMPARE(f.state->rows().at(0).at(0), QStringLiteral("11"));
        test::waitFor(lock->rollback());
        QTRY_VERIFY_WITH_TIMEOUT(!f.model->isCommittingEdits(), 15000);
        QCOMPARE(f.nameOf(1), QStringLiteral("locked"));
        // Offset 0 now means id 11. Writing the result back by offset alone would put "locked"
        // into this row, although the edit belonged to id 1 on the page before.
        QCOMPARE(f.state->rows().at(0), (Row {QStringLiteral("11"), QStringLiteral("row 11")}));
        QCOMPARE(f.state->pageIndex(), 1);
    }

    // Leaving the tab does not stop an edit commit: it runs to its COMMIT, the page state it
    // ran on shows the rows written, and the console says so.
    void postgresLeftTabCommitRunsToItsEnd()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("tsw_cancel_"));
        f.makeTable(5);
        f.open(f.postgresOID(), RelationKind::table, keyed());
        f.load(0);
        SessionTransactionPtr lock = test::waitFor(f.observer->beginTransaction());
        // Locks the second of the three edited rows, so the commit is stopped with one row written
        // and one still to do.
        test::waitFor(lock->runStatement(
            QStringLiteral("SELECT 1 FROM %1 WHERE id = 2 FOR UPDATE").arg(f.qualified()), {}));
        f.edit(0, QStringLiteral("first"));
        f.edit(1, QStringLiteral("second"));
        f.edit(2, QStringLiteral("third"));
        f.model->commitEdits();
        QTest::qWait(300);
        QVERIFY(f.model->isCommittingEdits());
        // Taken before the model is destroyed, since afterwards this shared pointer is the test's
        // means of seeing when the commit ends.
        const StagedRowWorkPtr work = f.state->stagedWork();
        f.model->cancelAll();
        // From here on no model exists. The commit has to finish on what it holds itself, and its
        // results are read from the page state and the console.
        f.model.reset();
        test::waitFor(lock->rollback());
        QTRY_VERIFY_WITH_TIMEOUT(!work->isCommittingEdits(), 15000);
        QCOMPARE(f.nameOf(1), QStringLiteral("first"));
        QCOMPARE(f.nameOf(2), QStringLiteral("second"));
        QCOMPARE(f.nameOf(3), QStringLiteral("third"));
        QVERIFY(f.state->pendingEdits().isEmpty());
        QCOMPARE(f.state->rows().at(0).at(1), QStringLiteral("first"));
        QVERIFY(!f.state->error());
        QVERIFY(f.messages(ConsoleEntry::Kind::system)
                    .contains(QStringLiteral("Committed 3 rows of public.%1.").arg(f.relation)));
    }

    // MariaDB: a key with a backtick in the table's name; a failing second row undoes the first.
    void mariadbCommitsThroughTheReRead()
    {
        NEEDS_SERVICE(DatabaseEngine::mysql);
        // The backtick is MariaDB's quoting character, so it has to be doubled inside a quoted
        // name. An unquoted or wrongly quoted name would break the statements of the commit.
        Fixture &f = mariadb(QStringLiteral("tsw`tick_"));
        f.makeTable(5);
        f.open(0, RelationKind::table, keyed());
        f.load(0);
        f.edit(0, QStringLiteral("one"));
        f.commitEdits();
        QVERIFY2(!f.state->error(), qPrintable(f.state->error().value_or(QString())));
        QCOMPARE(f.state->rows().at(0).at(1), QStringLiteral("one"));
        QCOMPARE(f.nameOf(1), QStringLiteral("one"));

        f.edit(0, QStringLiteral("uno"));
        // The column is a varchar(20), so 21 characters are refused. The first row was written as
        // "uno" just before and has to return to "one", the value of the previous commit.
        f.edit(1, QString(21, QLatin1Char('x'))); // longer than the column allows
        f.commitEdits();
        QVERIFY(f.state->error());
        QCOMPARE(f.nameOf(1), QStringLiteral("one"));
        QCOMPARE(f.state->pendingEdits().size(), 2);
    }

    // A saved row comes back with its binary cells spelt as the page shows them, not as
    // their bytes read as characters.
    void binaryCellsReadBackAsThePageShowsThem_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("blobType");
        QTest::addColumn<QString>("shown");
        QTest::newRow("mariadb") << int(DatabaseEngine::mysql) << QStringLiteral("blob")
                                 << QStringLiteral("0x00FF");
        QTest::newRow("sqlite") << int(DatabaseEngine::sqlite) << QStringLiteral("BLOB")
                                << QStringLiteral("0x00FF");
        QTest::newRow("postgres") << int(DatabaseEngine::postgres) << QStringLiteral("bytea")
                                  << QStringLiteral("\\x00ff");
    }
    void binaryCellsReadBackAsThePageShowsThem()
    {
        QFETCH(int, engine);
        QFETCH(QString, blobType);
        QFETCH(QString, shown);
        const auto kind = DatabaseEngine(engine);
        // SQLite needs no service. The macro expands to a single if statement, so it can stand
        // here without braces.
        if (kind != DatabaseEngine::sqlite)
            NEEDS_SERVICE(kind);
        Fixture *made = nullptr;
        if (kind == DatabaseEngine::mysql) {
            made = &mariadb(QStringLiteral("bin_"));
        } else if (kind == DatabaseEngine::postgres) {
            made = &postgres(QStringLiteral("bin_"));
        } else {
            m_fixture = std::make_unique<Fixture>();
            made = m_fixture.get();
            made->engine = kind;
            const test::EngineConnection file {m_sqliteDir.filePath(uniqueName("b_") + ".sqlite")};
            made->session = connectSession(kind, file);
            made->observer = connectSession(kind, file);
            made->schema = QStringLiteral("main");
            made->relation = uniqueName(QStringLiteral("bin_"));
        }
        Fixture &f = *made;
        // The same two bytes in each dialect's own literal: a bytea escape for PostgreSQL, a hex
        // blob literal for the other two.
        const QString bytes = kind == DatabaseEngine::postgres ? QStringLiteral("'\\x00ff'::bytea")
                                                               : QStringLiteral("x'00ff'");
        f.run(QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, name varchar(20), data %2)")
                  .arg(f.qualified(), blobType));
        f.run(QStringLiteral("INSERT INTO %1 VALUES (1, 'a', %2)").arg(f.qualified(), bytes));
        ColumnInfo data = tableColumn(QStringLiteral("data"), 3);
        // typeName is set to bytea for each engine, while dataType keeps the type as that engine
        // spells it.
        data.typeName = QStringLiteral("bytea");
        data.dataType = blobType;
        // Only PostgreSQL has an OID to look up; the regclass query would fail on the other
        // engines.
        f.open(kind == DatabaseEngine::postgres ? f.postgresOID() : 0, RelationKind::table,
               keyed() << data);
        f.load(0);
        QCOMPARE(f.state->rows().at(0).at(2), shown);

        // Only the name is edited. The binary cell comes back along with the saved row and must be
        // spelt as it was after the load.
        f.edit(0, QStringLiteral("b"));
        f.commitEdits();
        QVERIFY2(!f.state->error(), qPrintable(f.state->error().value_or(QString())));
        QCOMPARE(f.state->rows().at(0).at(1), QStringLiteral("b"));
        QCOMPARE(f.state->rows().at(0).at(2), shown);
    }

    // SQLite finds rows by rowid, whatever quotes and dots the names hold.
    void sqliteRowidAndOddNames()
    {
        // The double quote must be doubled and the dot must stay inside the quotes:
        // "main"."we""ird.t". Splitting the name at the dot would point to another table.
        Fixture &f = sqlite(QStringLiteral("we\"ird.t"));
        const QString name = QStringLiteral("na'me.x");
        const QString quotedName = f.observer->dialect()->quoteIdentifier(name);
        f.run(
            QStringLiteral("CREATE TABLE %1 (id INTEGER, %2 TEXT)").arg(f.qualified(), quotedName));
        f.run(QStringLiteral("INSERT INTO %1 VALUES (1, 'a'), (2, 'b'), (3, 'c')")
                  .arg(f.qualified()));
        f.open(0, RelationKind::table,
               {tableColumn(QStringLiteral("id"), 1), tableColumn(name, 2)});
        f.load(0);
        // ctidValues() holds a value for each of the three rows, and for SQLite these are the
        // rowids. They are what makes a table without a key editable.
        QCOMPARE(f.state->ctidValues().size(), 3);
        QVERIFY(f.model->isEditable());

        f.edit(1, QStringLiteral("B"));
        f.commitEdits();
        QVERIFY2(!f.state->error(), qPrintable(f.state->error().value_or(QString())));
        QCOMPARE(f.state->rows().at(1).at(1), QStringLiteral("B"));
        // The inner SELECT sorts by id before the names are joined, so the result can be compared
        // as one string such as "a,B,c".
        const QString names = QStringLiteral("SELECT group_concat(%1, ',') FROM (SELECT %1 FROM %2 "
                                             "ORDER BY id)")
                                  .arg(quotedName, f.qualified());
        QCOMPARE(f.cell(names), QStringLiteral("a,B,c"));

        f.model->setSelectedOffsets({0, 1});
        f.model->stageDeletes();
        f.commitDeletes();
        f.settle();
        QVERIFY(!f.state->error());
        QCOMPARE(f.cell(names), QStringLiteral("c"));
        QCOMPARE(f.state->rows().size(), 1);
    }

    // A keyless SQLite table with a column of the row id's name: its equal values would make
    // two rows one, so neither edits nor deletes are offered, and both rows stay as they were.
    void sqliteColumnNamedRowidIsNotEditable_data()
    {
        // SQLite compares column names without regard to case, so RowID hides the built-in rowid
        // just as rowid does.
        QTest::addColumn<QString>("name");
        QTest::newRow("rowid") << QStringLiteral("rowid");
        QTest::newRow("other case") << QStringLiteral("RowID");
    }
    void sqliteColumnNamedRowidIsNotEditable()
    {
        QFETCH(QString, name);
        Fixture &f = sqlite(QStringLiteral("shadow"));
        const QString quotedName = f.observer->dialect()->quoteIdentifier(name);
        f.run(QStringLiteral("CREATE TABLE %1 (%2 INTEGER, name TEXT)")
                  .arg(f.qualified(), quotedName));
        // Two rows alike in both columns: a condition on the visible rowid would match both and
        // change or delete two rows for one.
        f.run(QStringLiteral("INSERT INTO %1 VALUES (1, 'same'), (1, 'same')").arg(f.qualified()));
        f.open(0, RelationKind::table,
               {tableColumn(name, 1), tableColumn(QStringLiteral("name"), 2)});
        f.load(0);
        QCOMPARE(f.state->rows().size(), 2);
        QVERIFY(!f.model->canIdentifyRows());
        QVERIFY(!f.model->isEditable());

        // The calls are made although the model says it is not editable, to show that it refuses
        // the work itself and does not rely on the grid.
        f.edit(0, QStringLiteral("changed"));
        f.commitEdits();
        f.model->setSelectedOffsets({0});
        f.model->stageDeletes();
        f.commitDeletes();
        QCOMPARE(
            f.messages(ConsoleEntry::Kind::notice).last(),
            QStringLiteral("main.shadow has no primary key or ctid \u2014 cannot delete rows."));
        const QString stored
            = QStringLiteral("SELECT count(*) || ':' || group_concat(name, ',') FROM %1")
                  .arg(f.qualified());
        // Two rows left, both still called same, give "2:same,same".
        QCOMPARE(f.cell(stored), QStringLiteral("2:same,same"));
    }

    // MariaDB widens a FLOAT to a double when it meets a text, so a row keyed by one is found
    // again by its shown value only when that is made a FLOAT too.
    void mariadbFloatKeyedRowsAreEditedAndDeleted()
    {
        NEEDS_SERVICE(DatabaseEngine::mysql);
        Fixture &f = mariadb(QStringLiteral("tsw_float_"));
        f.run(QStringLiteral("CREATE TABLE %1 (f FLOAT PRIMARY KEY, name varchar(20))")
                  .arg(f.qualified()));
        // 0.1 and 0.2 have no exact binary form. As a FLOAT, 0.1 widens to about 0.10000000149,
        // which differs from the double 0.1, so a plain comparison with the shown text finds
        // nothing. 2.5 is exact in both.
        f.run(QStringLiteral("INSERT INTO %1 VALUES (0.1, 'a'), (0.2, 'b'), (2.5, 'c')")
                  .arg(f.qualified()));
        ColumnInfo key = tableColumn(QStringLiteral("f"), 1, true);
        key.typeName = QStringLiteral("float4");
        key.dataType = QStringLiteral("float");
        f.open(0, RelationKind::table, {key, tableColumn(QStringLiteral("name"), 2)});
        f.load(0);
        QCOMPARE(f.state->rows().at(0).at(0), QStringLiteral("0.1"));

        f.edit(0, QStringLiteral("A"));
        f.commitEdits();
        f.settle();
        QVERIFY2(!f.state->error(), qPrintable(f.state->error().value_or(QString())));
        const QString names
            = QStringLiteral("SELECT group_concat(name ORDER BY f) FROM %1").arg(f.qualified());
        QCOMPARE(f.cell(names), QStringLiteral("A,b,c"));
        // An UPDATE that matched no row would leave the stored name as it was and be counted in a
        // notice, so the name and the silence together show that the key was found.
        QVERIFY(f.messages(ConsoleEntry::Kind::notice).isEmpty());

        // Offset 1 is the row keyed 0.2, another inexact value, so the delete has to find its row
        // in the same way as the edit.
        f.model->setSelectedOffsets({1});
        f.model->stageDeletes();
        f.commitDeletes();
        f.settle();
        QCOMPARE(f.cell(names), QStringLiteral("A,c"));
        QVERIFY(f.messages(ConsoleEntry::Kind::notice).isEmpty());
    }

    void mariadbKeylessTableIsNotEditable()
    {
        NEEDS_SERVICE(DatabaseEngine::mysql);
        Fixture &f = mariadb(QStringLiteral("tsw_nokey_"));
        // MariaDB offers no row address like a ctid or rowid, so without a key a row cannot be
        // told from its equals and the whole table is closed to editing.
        f.makeTable(2, false);
        f.open(0, RelationKind::table, keyless());
        f.load(0);
        QVERIFY(!f.model->canIdentifyRows());
        QVERIFY(!f.model->isEditable());
        QCOMPARE(f.model->readOnlyReason(),
                 std::optional<QString>(
                     QStringLiteral("No primary key \u2014 rows can't be edited here")));
    }
};

// Sessions, tasks and models need an event loop but no windows, so a console application is enough
// here.
QTEST_GUILESS_MAIN(TestTableStagedWorkServers)
#include "tst_table_staged_work_servers.moc"
