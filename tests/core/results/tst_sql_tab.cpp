/*
 * Checks how a SQL tab runs a batch of statements and what it leaves in its model, mostly over a
 * fake driver whose answers are scripted in advance. A typical case splits text into statements,
 * hands them to the tab, and spins the event loop until the model has no task and is no longer
 * running. It then compares the SQL that reached the driver, the result state, the batch counters
 * and the console lines. Further cases cover the statement summary, the model's change signals,
 * the stored form of result metadata, and which statements a caret or selection picks out of the
 * editor's text. One case runs a batch against a real PostgreSQL connection.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/FakeDriver.h"
#include "fixtures/ScriptedRuns.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/DecodingError.h"
#include "core/results/SQLTab.h"
#include "core/results/SQLTabRunTarget.h"

#include <QCborValue>
#include <QSignalSpy>

using namespace vantorel;

using StateKind = SQLResultPanelState::Kind;
using ModelChange = std::function<void(SQLTabModel &)>;
// QFETCH and addColumn carry these types through the meta-type system. The macro specialises a Qt
// template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(vantorel::SQLResultPanelState::Kind)
Q_DECLARE_METATYPE(ModelChange)

namespace {

// A tab over a fake driver, its console collected as "kind|message|rows".
struct Fixture
{
    // Members initialise in this order: the tab takes the model, so the model comes before it. The
    // tab is also destroyed first, while the session and console its context refers to still
    // exist.
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    // Read each time the tab asks for its context, so a case can change it after the fixture is
    // built but before it calls run().
    bool readOnly = false;
    QStringList console;
    std::shared_ptr<SQLTabModel> model = std::make_shared<SQLTabModel>(QStringLiteral("sql"));
    // Captures this, so a copied or moved fixture would leave its tab asking the old object for a
    // context.
    SQLTab tab {model, [this] {
                    return context();
                }};

    // Waits for the connection to finish, so each case starts with a connected session.
    Fixture() { test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr)); }

    // Built afresh on each call, which lets a case replace the session or the read-only flag
    // between runs.
    SQLRunContext context()
    {
        return {session, readOnly, [this](const ConsoleEntry &entry) {
                    // Indexed by the numeric value of the entry's kind, so the order here must
                    // follow the enumerators; at() asserts on an index outside the list in debug
                    // builds.
                    static const QStringList kinds {"system", "query", "error", "notice"};
                    // The three strings go in through one arg() call, so a "%1" inside a message
                    // is not expanded again. An absent row count prints as "-", which keeps it
                    // apart from a count of 0.
                    console.append(QStringLiteral("%1|%2|%3")
                                       .arg(kinds.at(int(entry.kind)), entry.message,
                                            entry.rowCount ? QString::number(*entry.rowCount)
                                                           : QStringLiteral("-")));
                }};
    }
    QStringList sent() const { return test::sentSQL(*driver); }
    bool settled() const
    {
        // Needs both: the task must be gone and the state must have left running. A tab that has
        // run nothing also passes, so this marks the end of a run only after run() has been
        // called.
        return !model->runTask() && model->resultState().kind != StateKind::running;
    }
};

// Flattens the info so a data row can spell it as a plain list. Absent info gives an empty list,
// which differs from {0, 0, 0}.
QList<qint64> batchNumbers(const std::optional<SQLTabBatchInfo> &info)
{
    if (!info)
        return {};
    return {info->completed, info->total, info->totalMS};
}

} // namespace

// Qt Test calls each private slot as a test of its own, apart from the ones ending in _data, which
// fill the table for the slot of the same name. The helper at the end is an ordinary private
// function, so it is not called that way.
class SQLTabTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row scripts one outcome per statement that should reach the driver. Batch info is
    // expected only where the text splits into more than one statement, and the same goes for the
    // "[statement i/n]" prefix. The dirty flag turns on when the run ends in a result with
    // columns; an UPDATE or a failure at the end leaves it as it was.
    void runs_data()
    {
        // The values streamed into each row below must follow this column order and these exact
        // types.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("dirtyBefore");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<StateKind>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("failedStatement"); // index in the split text, -1 for none
        QTest::addColumn<QList<qint64>>("batch"); // completed, total, totalMS; empty for none
        QTest::addColumn<QStringList>("console");
        QTest::addColumn<bool>("dirtyAfter");

        const QString missing = QStringLiteral("relation \"missing\" does not exist");
        QTest::newRow("no statements")
            << "" << QStringList {} << false << false << QStringList {} << StateKind::idle << ""
            << -1 << QList<qint64> {} << QStringList {} << false;
        QTest::newRow("one failing statement")
            << "SELECT * FROM missing" << QStringList {missing} << false << false
            << QStringList {"SELECT * FROM missing"} << StateKind::failed << missing << 0
            << QList<qint64> {}
            << QStringList {"error|SQL · SELECT * FROM missing: " + missing + "|-"} << false;
        // The failure stops the batch: the third statement is never sent and completed stays at 1.
        // The 7 ms total comes from the first statement alone. The prefix goes into the shown
        // message, while the console line names the statement itself.
        QTest::newRow("three failing at the second")
            << "SELECT 1; SELECT * FROM missing; SELECT 3" << QStringList {"rows", missing} << false
            << false << QStringList {"SELECT 1", "SELECT * FROM missing"} << StateKind::failed
            << "[statement 2/3] " + missing << 1 << QList<qint64> {1, 3, 7}
            << QStringList {"query|SQL · SELECT 1|1",
                            "error|SQL · SELECT * FROM missing: " + missing + "|-"}
            << false;
        // The last statement decides the state, so the SELECT's rows do not make this a success.
        // The total is 12 ms: 7 for the rows, as in the row above, plus 5 for the update.
        QTest::newRow("last UPDATE")
            << "SELECT 1; UPDATE t SET x = 1" << QStringList {"rows", "update 4"} << false << false
            << QStringList {"SELECT 1", "UPDATE t SET x = 1"} << StateKind::okNoRows << "" << -1
            << QList<qint64> {2, 2, 12}
            << QStringList {"query|SQL · SELECT 1|1", "query|SQL · UPDATE t SET x = 1|4"} << false;
        // An update that touched nothing logs a count of 0, not "-".
        QTest::newRow("last UPDATE keeps dirty")
            << "UPDATE t SET x = 1" << QStringList {"update 0"} << false << true
            << QStringList {"UPDATE t SET x = 1"} << StateKind::okNoRows << "" << -1
            << QList<qint64> {} << QStringList {"query|SQL · UPDATE t SET x = 1|0"} << true;
        // Having columns is what makes a result a success; with no rows at all it still counts as
        // one and sets dirty.
        QTest::newRow("columns without rows")
            << "SELECT n FROM t WHERE false" << QStringList {"columns"} << false << false
            << QStringList {"SELECT n FROM t WHERE false"} << StateKind::success << "" << -1
            << QList<qint64> {} << QStringList {"query|SQL · SELECT n FROM t WHERE false|0"}
            << true;
        // The comment after the semicolon is not a statement, so this is a run of one: no batch
        // info and nothing extra sent.
        QTest::newRow("trailing comment")
            << "SELECT 1; -- done" << QStringList {"rows"} << false << false
            << QStringList {"SELECT 1"} << StateKind::success << "" << -1 << QList<qint64> {}
            << QStringList {"query|SQL · SELECT 1|1"} << true;
        // The write is found before anything is sent, so even the harmless SELECT ahead of it does
        // not run: nothing sent, 0 of 2 completed, 0 ms. The refusal is logged as a notice, not an
        // error, yet the state is failed and the write's range is marked.
        QTest::newRow("read-only with a write")
            << "SELECT 1; INSERT INTO t VALUES (1)" << QStringList {} << true << false
            << QStringList {} << StateKind::failed
            << "[statement 2/2] This connection is read-only; the statement was not run." << 1
            << QList<qint64> {0, 2, 0}
            << QStringList {"notice|SQL · INSERT INTO t VALUES (1): This connection is "
                            "read-only; the statement was not run.|-"}
            << false;
    }

    void runs()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, outcomes);
        QFETCH(bool, readOnly);
        QFETCH(bool, dirtyBefore);
        QFETCH(QStringList, sent);
        QFETCH(StateKind, state);
        QFETCH(QString, message);
        QFETCH(int, failedStatement);
        QFETCH(QList<qint64>, batch);
        QFETCH(QStringList, console);
        QFETCH(bool, dirtyAfter);

        Fixture f;
        f.readOnly = readOnly;
        // Set before the run, so the final check can tell a flag that was kept from one that was
        // set.
        f.model->setDirty(dirtyBefore);
        test::enqueueOutcomes(*f.driver, outcomes);
        // Attached before run(), since a spy records only signals sent after it was made.
        QSignalSpy stateChanges(f.model.get(), &SQLTabModel::resultStateChanged);
        const QList<SQLStatement> statements = splitSQLStatements(sql);
        f.tab.run(statements);
        // An empty batch must be ignored on the spot: no task and no state signal, not even a
        // brief running state.
        if (statements.isEmpty()) {
            QVERIFY(!f.model->runTask());
            QCOMPARE(stateChanges.count(), 0);
        }
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.sent(), sent);
        QCOMPARE(f.model->resultState().kind, state);
        QCOMPARE(f.model->resultState().message, message);
        // The conditional keeps at() from being called with -1 when no statement is expected to
        // fail.
        QCOMPARE(f.model->errorRanges(),
                 failedStatement < 0 ? QList<TextRange> {}
                                     : QList<TextRange> {statements.at(failedStatement).range});
        QCOMPARE(batchNumbers(f.model->batchInfo()), batch);
        QCOMPARE(f.console, console);
        // The batch is remembered whatever its outcome, including when it was empty or refused as
        // read-only.
        QCOMPARE(f.model->lastBatch(), statements);
        QCOMPARE(f.model->dirty(), dirtyAfter);
    }

    // The limit is 60 characters as a reader sees them, not UTF-16 units. Anything longer keeps
    // its first 57 and gains an ellipsis, so 61 characters come out as 58.
    void summary_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("summary");
        const QString a60(60, QLatin1Char('a'));
        const QString a57(57, QLatin1Char('a'));
        // Three emoji held together by two zero-width joiners: 3 × 2 + 2 = 8 UTF-16 units that
        // count as one character.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // A letter followed by a combining accent: two UTF-16 units, one character.
        const QString accented = QStringLiteral("e\u0301");
        QTest::newRow("60 whole") << a60 << a60;
        QTest::newRow("61 shortened") << a60 + "b" << a57 + "…";
        QTest::newRow("line feeds") << "SELECT 1\nFROM t"
                                    << "SELECT 1 FROM t";
        // Only the line feed becomes a space; the carriage return before it and the tab after it
        // are kept.
        QTest::newRow("carriage returns and tabs stay") << "SELECT 1\r\n\tFROM t"
                                                        << "SELECT 1\r \tFROM t";
        // 59 letters and one family make exactly 60 characters, though the string holds 67 units,
        // so it stays whole.
        QTest::newRow("family is one") << a60.left(59) + family << a60.left(59) + family;
        QTest::newRow("family beyond 60") << a60 + family << a57 + "…";
        // The cut falls after character 57, which is the family itself. It must be kept whole:
        // cutting at 57 units would split its first surrogate pair.
        QTest::newRow("cut before a family")
            << a60.left(56) + family + a60 << a60.left(56) + family + "…";
        QTest::newRow("combining accent is one") << accented.repeated(60) << accented.repeated(60);
        // 61 characters in 122 units; the 57 that are kept take 114 units before the ellipsis.
        QTest::newRow("accents beyond 60") << accented.repeated(61) << accented.repeated(57) + "…";
        // The mask has eight asterisks for a six-letter password, so its length does not follow
        // the secret's.
        QTest::newRow("password masked") << "ALTER USER u PASSWORD 'secret'"
                                         << "ALTER USER u PASSWORD '********'";
    }

    void summary()
    {
        QFETCH(QString, sql);
        QFETCH(QString, summary);
        QCOMPARE(SQLBatchRun::statementSummary(sql), summary);
    }

    // Holds the first run's statement inside the driver, starts a second run over it, and releases
    // the old statement once the new run is over. A late answer must not reach the model or the
    // console.
    void aSupersededRunChangesNothing()
    {
        Fixture f;
        f.driver->setHandler(
            [](const QString &sql, const BindValues &) { return test::oneRowResult(sql); });
        f.driver->setHoldExecutes(true);
        f.driver->setBackendID(11);
        f.tab.run(splitSQLStatements(u"SELECT 'a'"));
        // Waits until the statement is really held in the driver; superseding it earlier would
        // test a run that had not yet been sent.
        QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        QTRY_COMPARE(f.model->currentBackendPID(), std::optional<qint32>(11));
        // Copied out because the next run replaces the model's task. The copy still reports the
        // cancellation of the original.
        const CancellationToken first = *f.model->runTask();

        // Lets the new statements through at once. The old one stays held until release() below.
        f.driver->setHoldExecutes(false);
        f.driver->setBackendID(22);
        const QList<SQLStatement> newer = splitSQLStatements(u"SELECT 'b'; SELECT 'b2'");
        f.tab.run(newer);
        // Checked without spinning the event loop: run() itself must cancel the run before it.
        QVERIFY(first.isCancelled());
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.model->resultState().result.sql, QStringLiteral("SELECT 'b2'"));

        // The old statement was stopped with its run: released now, it logs and changes nothing.
        const quint64 shown = f.model->resultGeneration();
        f.driver->release();
        // The two lines are those of the new run; a third would come from the released statement.
        // The short wait after this gives its answer time to arrive, because this comparison may
        // already hold at once.
        QTRY_COMPARE(f.console.size(), 2);
        QTest::qWait(20);
        QCOMPARE(f.model->resultGeneration(), shown);
        QCOMPARE(f.model->resultState().result.sql, QStringLiteral("SELECT 'b2'"));
        // Two one-row answers at 7 ms each make 14; the old statement adds neither a count nor
        // time.
        QCOMPARE(batchNumbers(f.model->batchInfo()), (QList<qint64> {2, 2, 14}));
        QVERIFY(!f.model->runTask());
        QVERIFY(!f.model->currentBackendPID());
        QCOMPARE(f.model->lastBatch(), newer);
        QCOMPARE(f.console.last(), QStringLiteral("query|SQL · SELECT 'b2'|1"));
        // The old statement is still listed, since it had reached the driver before it was
        // superseded.
        QCOMPARE(f.sent(),
                 (QStringList {QStringLiteral("SELECT 'a'"), QStringLiteral("SELECT 'b'"),
                               QStringLiteral("SELECT 'b2'")}));
    }

    // Covers a rerun with nothing to repeat, then a rerun after a failure, which must send the
    // same SQL again and drop the old error marks.
    void rerunningRunsTheLastBatchAgain()
    {
        Fixture f;
        f.tab.rerunLastBatch(); // nothing yet
        QVERIFY(!f.model->runTask());
        QCOMPARE(f.model->resultState().kind, StateKind::idle);

        f.driver->enqueueError(QStringLiteral("boom"));
        f.tab.run(splitSQLStatements(u"SELECT 1"));
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.model->errorRanges().size(), 1);

        // Running at once, the old failure cleared.
        f.driver->setHoldExecutes(true);
        // The statement is held in the driver, so the running state and the cleared marks can be
        // checked before an answer replaces them.
        f.tab.rerunLastBatch();
        QCOMPARE(f.model->resultState().kind, StateKind::running);
        QVERIFY(f.model->errorRanges().isEmpty());
        f.driver->release();
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.sent(), (QStringList {QStringLiteral("SELECT 1"), QStringLiteral("SELECT 1")}));
        // No outcome is queued for the second run; the fake driver's plain answer has no columns,
        // hence okNoRows.
        QCOMPARE(f.model->resultState().kind, StateKind::okNoRows);
    }

    // With no context to give a session, the run ends as an ordinary failure in the model, where
    // the message can be shown.
    void withoutASessionRunsFailAsNotConnected()
    {
        auto model = std::make_shared<SQLTabModel>(QString());
        SQLTab tab(model, {});
        tab.run(splitSQLStatements(u"SELECT 1"));
        QTRY_COMPARE(model->resultState().kind, StateKind::failed);
        QCOMPARE(model->resultState().message, QStringLiteral("Not connected."));
    }

    // Each row pairs a change with the number of signals it should cause. The signal is kept as a
    // SIGNAL() string so that one table can cover several signals.
    void modelSetters_data()
    {
        QTest::addColumn<ModelChange>("change");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("notifications");
        const SQLTabBatchInfo info {1, 3, 40};
        // The first call goes from absent to a value and signals; the second sets an equal value
        // and stays silent.
        QTest::newRow("batch info, equal twice") << ModelChange([info](SQLTabModel &m) {
            m.setBatchInfo(info);
            m.setBatchInfo(info);
        }) << QByteArray(SIGNAL(batchInfoChanged()))
                                                 << 1;
        QTest::newRow("batch info, absent to absent")
            << ModelChange([](SQLTabModel &m) { m.setBatchInfo(std::nullopt); })
            << QByteArray(SIGNAL(batchInfoChanged())) << 0;
        // Three real changes: absent to 1 of 3, then to 2 of 3, then back to absent.
        QTest::newRow("batch info, moved on") << ModelChange([info](SQLTabModel &m) {
            m.setBatchInfo(info);
            m.setBatchInfo(SQLTabBatchInfo {2, 3, 40});
            m.setBatchInfo(std::nullopt);
        }) << QByteArray(SIGNAL(batchInfoChanged()))
                                              << 3;
        // The model under change holds "SELECT 1", eight units long, so its selection already is
        // {8, 0} and setting that is no change.
        QTest::newRow("selection, equal") << ModelChange([](SQLTabModel &m) {
            m.setSelection({8, 0});
        }) << QByteArray(SIGNAL(selectionChanged()))
                                          << 0;
        // Unlike the other setters here, this one signals even for an equal state, so a listener
        // cannot take the signal to mean that the state differs.
        QTest::newRow("result state, same state")
            << ModelChange([](SQLTabModel &m) { m.setResultState(SQLResultPanelState::idle()); })
            << QByteArray(SIGNAL(resultStateChanged())) << 1;
    }

    void modelSetters()
    {
        QFETCH(ModelChange, change);
        QFETCH(QByteArray, signal);
        QFETCH(int, notifications);
        SQLTabModel model(QStringLiteral("SELECT 1"));
        QSignalSpy spy(&model, signal.constData());
        change(model);
        QCOMPARE(spy.count(), notifications);
    }

    // Locations count UTF-16 units. In the last row the opening part takes 8, the emoji 2 as a
    // surrogate pair, and the closing quote 1: 11 in all.
    void selectionStartsAtTheEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("location");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("SELECT 1") << QStringLiteral("SELECT 1") << qsizetype(8);
        QTest::newRow("outside the BMP") << QStringLiteral("SELECT '\U0001F600'") << qsizetype(11);
    }

    void selectionStartsAtTheEnd()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, location);
        const SQLTabModel model(text);
        QCOMPARE(model.selection(), (TextRange {location, 0}));
        QVERIFY(!model.batchInfo());
    }

    // Pins the stored keys and value types, since metadata already stored is read back by them;
    // renaming a key or storing a count as a double would break that.
    void resultMetaStoredForm()
    {
        const ResultMeta meta {3, 1200, 45, QStringLiteral("SELECT * FROM t")};
        const QCborMap map = meta.toCbor();
        QStringList keys;
        for (const QCborValue &key : map.keys())
            keys.append(key.toString());
        QCOMPARE(keys, (QStringList {"columnCount", "rowCount", "durationMS", "sql"}));
        QVERIFY(map.value(QStringLiteral("rowCount")).isInteger());
        QVERIFY(map.value(QStringLiteral("durationMS")).isInteger());
        QVERIFY(map.value(QStringLiteral("sql")).isString());
        // Goes through real bytes rather than comparing maps, so the encoding itself is covered
        // too.
        const QByteArray bytes = QCborValue(map).toCbor();
        QCOMPARE(ResultMeta::fromCbor(QCborValue::fromCbor(bytes)), meta);

        // Unknown keys are not ours; a missing or mistyped field is refused.
        QCborMap extra = map;
        // Differs from a real key only by case. Were keys matched loosely, the 9 could replace the
        // column count of 3.
        extra.insert(QStringLiteral("columncount"), 9);
        QCOMPARE(ResultMeta::fromCbor(extra), meta);
        QCborMap missing = map;
        missing.remove(QStringLiteral("sql"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, ResultMeta::fromCbor(missing));
        QCborMap fractional = map;
        fractional.insert(QStringLiteral("rowCount"), 1.5);
        QVERIFY_THROWS_EXCEPTION(DecodingError, ResultMeta::fromCbor(fractional));
        // A value that is not a map at all is refused in the same way.
        QVERIFY_THROWS_EXCEPTION(DecodingError, ResultMeta::fromCbor(QCborValue(3)));
    }

    void postgresBatch()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres)
        Fixture f;
        // Swapping the fixture's session is enough: the tab asks context() for it when it runs.
        f.session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        test::waitFor(
            f.session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
        QVERIFY(f.session->driver());
        // A temporary table belongs to one PostgreSQL session, so the three statements succeed
        // only if they share a connection. The table goes away when that session ends.
        f.tab.run(splitSQLStatements(u"CREATE TEMPORARY TABLE tab_run (n int);\n"
                                     u"INSERT INTO tab_run VALUES (1), (2);\n"
                                     u"SELECT n FROM tab_run ORDER BY n"));
        QTRY_VERIFY_WITH_TIMEOUT(f.settled(), 20000);
        QCOMPARE(f.model->resultState().kind, StateKind::success);
        const QueryResult &result = f.model->resultState().result;
        QCOMPARE(result.rows.count(), 2);
        // Row and column count from zero, so this is the second row, and the integer arrives as
        // text.
        QCOMPARE(result.rows.cell(1, 0), CellText(QStringLiteral("2")));
        QCOMPARE(
            f.console,
            (QStringList {QStringLiteral("query|SQL · CREATE TEMPORARY TABLE tab_run (n int)|0"),
                          QStringLiteral("query|SQL · INSERT INTO tab_run VALUES (1), (2)|2"),
                          QStringLiteral("query|SQL · SELECT n FROM tab_run ORDER BY n|2")}));
        // Only the count is compared; the total time varies with a real server.
        QCOMPARE(f.model->batchInfo()->completed, 3);
        QVERIFY(f.model->dirty());
        test::waitFor(f.session->disconnect());
    }

    // Ctrl+Return in the tab's editor: the selection's statements, else the one at the caret.
    void editorRunsTheSelectionOrTheStatementAtTheCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QStringList>("expected");
        // Start of the first statement's range. It is not checked where no statement is expected,
        // so the 0 in those rows means nothing.
        QTest::addColumn<qsizetype>("firstAt");
        // The first semicolon is at 8 and the line feed at 9; "SELECT 2" starts at 10 with its
        // semicolon at 18, and the comment runs from 20 to 26.
        const QString two = QStringLiteral("SELECT 1;\nSELECT 2;\n-- done");
        QTest::newRow("caret in the first") << two << qsizetype(3) << qsizetype(0)
                                            << QStringList {"SELECT 1"} << qsizetype(0);
        QTest::newRow("caret at the first's semicolon")
            << two << qsizetype(9) << qsizetype(0) << QStringList {"SELECT 1"} << qsizetype(0);
        // The second statement's range starts at 9, right after the first semicolon, and so takes
        // in the line feed. A caret at 9 still belongs to the first statement, as the row above
        // shows.
        QTest::newRow("caret at the second's start")
            << two << qsizetype(10) << qsizetype(0) << QStringList {"SELECT 2"} << qsizetype(9);
        QTest::newRow("caret in the trailing comment")
            << two << qsizetype(25) << qsizetype(0) << QStringList {"SELECT 2"} << qsizetype(9);
        QTest::newRow("selection over both")
            << two << qsizetype(0) << qsizetype(19) << QStringList {"SELECT 1", "SELECT 2"}
            << qsizetype(0);
        // A selection is split on its own text, so the range starts where the selection does, at
        // 10 rather than 9.
        QTest::newRow("selection inside the second")
            << two << qsizetype(10) << qsizetype(8) << QStringList {"SELECT 2"} << qsizetype(10);
        // A selection without a statement runs nothing; it does not fall back to the statement at
        // the caret as an empty selection would.
        QTest::newRow("selection of the comment only")
            << two << qsizetype(20) << qsizetype(7) << QStringList {} << qsizetype(0);
        QTest::newRow("blank text") << QStringLiteral("  \n") << qsizetype(1) << qsizetype(0)
                                    << QStringList {} << qsizetype(0);
        // The length is clipped to the text: from 2, only the six units of "LECT 3" remain, and
        // they run as they stand.
        QTest::newRow("selection past the end")
            << QStringLiteral("SELECT 3") << qsizetype(2) << qsizetype(50)
            << QStringList {"LECT 3"} << qsizetype(2);
    }

    void editorRunsTheSelectionOrTheStatementAtTheCaret()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);
        QFETCH(QStringList, expected);
        QFETCH(qsizetype, firstAt);
        checkRun(text, location, length, DatabaseEngine::postgres, expected, firstAt);
    }

    // The cut follows the server's reading of quotes, escapes and comments: a semicolon the
    // server reads inside a literal, a name or a comment ends nothing.
    void editorCutsTheTextAsTheServerReadsIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<DatabaseEngine>("engine");
        // The caret is placed just before the first occurrence of this string, so it must not turn
        // up earlier in the text.
        QTest::addColumn<QString>("caretBefore");
        QTest::addColumn<QString>("expected");
        const auto mysql = DatabaseEngine::mysql;
        // After C++ unescaping the literal holds O\'Brien. MySQL reads \' as a quote inside the
        // string, so the semicolon after Brien ends nothing.
        const QString escaped = QStringLiteral("SELECT 'O\\'Brien; ok';\nSELECT 2;");
        QTest::newRow("mysql, escaped quote, first") << escaped << mysql << "O\\"
                                                     << "SELECT 'O\\'Brien; ok'";
        QTest::newRow("mysql, escaped quote, second") << escaped << mysql << "2"
                                                      << "SELECT 2";
        // If the apostrophe in the comment opened a literal, both semicolons would fall inside it.
        QTest::newRow("mysql, hash comment with a quote")
            << QStringLiteral("# don't\nSELECT 1;\nSELECT 2;") << mysql << "2" << "SELECT 2";
        QTest::newRow("mysql, trailing hash comment")
            << QStringLiteral("SELECT 1;\n# done") << mysql << "done" << "SELECT 1";
        QTest::newRow("mysql, backquoted name")
            << QStringLiteral("SELECT 1 AS `a;b`;\nSELECT 2") << mysql << "a;" << "SELECT 1 AS `a;b`";
        // MySQL starts a comment at two dashes only when a blank or control character follows.
        // Read as a comment here, they would swallow the semicolon and join the two statements.
        QTest::newRow("mysql, dash without a blank is no comment")
            << QStringLiteral("SELECT 1--1;\nSELECT 2") << mysql << "2" << "SELECT 2";
        QTest::newRow("postgres, escape string")
            << QStringLiteral("SELECT E'it\\'s; fine';\nSELECT 2;") << DatabaseEngine::postgres
            << "2" << "SELECT 2";
        // In a plain PostgreSQL string, with its standard setting, the backslash is an ordinary
        // character and the next quote closes the literal. Read as an escape, it would carry the
        // literal on past the semicolon.
        QTest::newRow("postgres, a backslash is a character")
            << QStringLiteral("SELECT 'a\\';\nSELECT 2;") << DatabaseEngine::postgres << "2"
            << "SELECT 2";
        QTest::newRow("sqlite, bracketed name")
            << QStringLiteral("SELECT 1 AS [a;b];\nSELECT 2") << DatabaseEngine::sqlite << "a;"
            << "SELECT 1 AS [a;b]";
        QTest::newRow("sql server, bracketed name")
            << QStringLiteral("SELECT 1 AS [a;b];\nSELECT 2") << DatabaseEngine::sqlserver << "2"
            << "SELECT 2";
    }

    void editorCutsTheTextAsTheServerReadsIt()
    {
        QFETCH(QString, text);
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, caretBefore);
        QFETCH(QString, expected);
        const qsizetype caret = text.indexOf(caretBefore);
        // indexOf gives -1 when the string is absent; stopping here keeps a mistyped row from
        // testing a meaningless caret.
        QVERIFY(caret >= 0);
        checkRun(text, caret, 0, engine, {expected});
    }

private:
    // A failed QCOMPARE returns only from this helper, not from the slot that called it, so
    // callers make it their last step.
    static void checkRun(const QString &text, qsizetype location, qsizetype length,
                         DatabaseEngine engine, const QStringList &expected,
                         std::optional<qsizetype> firstAt = std::nullopt)
    {
        const QList<SQLStatement> run = statementsToRun(text, TextRange {location, length}, engine);
        QStringList texts;
        for (const SQLStatement &statement : run)
            texts.append(statement.sql);
        QCOMPARE(texts, expected);
        if (!run.isEmpty() && firstAt)
            QCOMPARE(run.first().range.location, *firstAt);
        // A range may include blanks around its statement, such as the line feed at 9, while the
        // SQL is trimmed. Trimming the text cut out by the range must give the same SQL, or error
        // marks would land in the wrong place.
        for (const SQLStatement &statement : run)
            QCOMPARE(text.mid(statement.range.location, statement.range.length).trimmed(),
                     statement.sql);
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
VANTOREL_TEST_MAIN(SQLTabTest)
#include "tst_sql_tab.moc"
