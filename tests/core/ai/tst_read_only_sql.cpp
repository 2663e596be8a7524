#include "fixtures/TestSupport.h"

#include "core/ai/DatabaseRoutineCalls.h"
#include "core/ai/ReadOnlySQL.h"
#include "core/editor/SQLTokenizer.h"

using namespace vantorel;

namespace {

constexpr DatabaseEngine pg = DatabaseEngine::postgres;
constexpr DatabaseEngine my = DatabaseEngine::mysql;
constexpr DatabaseEngine lite = DatabaseEngine::sqlite;
constexpr DatabaseEngine ms = DatabaseEngine::sqlserver;

void addCase(const char *name, DatabaseEngine engine, const char *sql, bool reads)
{
    QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(rawValue(engine), QLatin1String(name))))
        << engine << QString::fromUtf8(sql) << reads;
}

} // namespace

// The lexical reading of model-written SQL, engine by engine: each attack is text that one
// server runs as a write (or a side effect) while another reading sees only a read.
class ReadOnlySQLTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsTheServerDoes_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("reads");

        // Block comments nest on PostgreSQL only; elsewhere the first "*/" ends them.
        const char *wrapped = "/* /* */ SET GLOBAL max_connections = 5 -- */ SELECT 1";
        addCase("nested comment", pg, wrapped, true);
        addCase("nested comment", my, wrapped, false);
        addCase("nested comment", lite, "/* /* */ ATTACH 'x.db' AS x -- */ SELECT 1", false);
        addCase("nested comment", ms, "/* /* */ DROP TABLE t -- */ SELECT 1", false);
        addCase("nested harmless", my, "/* /* */ SELECT 1 /* */", false);

        // MySQL's own comment and quote forms.
        addCase("executable comment", my, "SELECT 1 /*! INTO OUTFILE '/tmp/x' */", false);
        addCase("versioned comment", my, "SELECT 1 /*!50000 INTO DUMPFILE '/tmp/x' */", false);
        addCase("MariaDB comment", my, "SELECT 1 /*M! INTO OUTFILE '/tmp/x' */", false);
        addCase("dashes without blank", my, "SELECT 1 --1\nINTO OUTFILE '/tmp/x'", false);
        addCase("dashes with blank", my, "SELECT 1 -- INTO OUTFILE '/tmp/x'", true);
        addCase("hash comment", my, "SELECT 1 #'\nINTO OUTFILE '/tmp/x' #'", false);
        addCase("backquoted quote", my, "SELECT `a'b` INTO OUTFILE '/tmp/x' -- '", false);
        addCase("no dollar quotes", my, "SELECT $$, 1 INTO OUTFILE '/tmp/x' -- $$", false);
        addCase("backslash quote", my, "SELECT 'a\\' INTO OUTFILE '/tmp/x' -- '", false);

        // PostgreSQL: E'' strings read backslashes, standard strings do not.
        addCase("E string", pg, "SELECT E'\\'' INTO t2 --'", false);
        addCase("standard backslash", pg, "SELECT 'a\\b' AS path", true);
        addCase("dollar in a name", pg, "SELECT 1 AS x$a$, now() AS y$a$", true);
        addCase("name hides dollar quote", pg, "SELECT 1 AS x$a$, pg_terminate_backend(1) AS y$a$",
                false);

        // Functions whose effects outlive the rollback, however they are named.
        addCase("terminate", pg, "SELECT pg_terminate_backend(12345)", false);
        addCase("qualified", pg, "SELECT pg_catalog.pg_reload_conf()", false);
        addCase("quoted", pg, "SELECT \"pg_advisory_lock\"(1)", false);
        addCase("unicode name", pg, "SELECT U&\"pg_read_fil\\0065\"('pg_hba.conf')", false);
        addCase("large object", pg, "SELECT lo_export(1, '/tmp/x')", false);
        addCase("file listing", pg, "SELECT * FROM pg_ls_dir('.')", false);
        addCase("slot", pg, "SELECT pg_create_physical_replication_slot('s')", false);
        addCase("query in text", pg,
                "SELECT query_to_xml('select pg_cancel_backend(1)', true, true, '')", false);
        addCase("transaction lock", pg, "SELECT pg_advisory_xact_lock(1)", true);
        addCase("named lock", my, "SELECT GET_LOCK('l', 0)", false);
        addCase("backquoted lock", my, "SELECT `release_lock`('l')", false);
        addCase("server file", my, "SELECT LOAD_FILE('/etc/passwd')", false);
        addCase("variable", my, "SELECT @a := 1", false);
        addCase("last id set", my, "SELECT LAST_INSERT_ID(42)", false);
        addCase("last id read", my, "SELECT LAST_INSERT_ID()", true);
        addCase("sequence", my, "SELECT NEXT VALUE FOR s", false);

        // Statements that are no reads, whatever follows.
        addCase("attach", lite, "ATTACH DATABASE '/tmp/x.db' AS x", false);
        addCase("begin", lite, "BEGIN", false);
        addCase("use", my, "USE mysql", false);
        addCase("kill", my, "KILL 5", false);
        addCase("second statement", pg, "SELECT 1; SELECT 2", false);
        addCase("trailing semicolon", pg, "SELECT 1; ", true);
        addCase("explain analyze write", pg, "EXPLAIN ANALYZE DELETE FROM t", false);
        addCase("explain options", pg, "EXPLAIN (ANALYZE, FORMAT JSON) SELECT 1", true);
        addCase("explain pragma", lite, "EXPLAIN PRAGMA rekey = 'k'", false);
        addCase("explain key", lite, "EXPLAIN PRAGMA key = 'k'", false);
        addCase("query plan", lite, "EXPLAIN QUERY PLAN SELECT * FROM t", true);
        addCase("pragma set", lite, "PRAGMA query_only = 0", false);
        addCase("pragma unknown", lite, "PRAGMA writable_schema", false);
        addCase("pragma table info", lite, "PRAGMA table_info(t)", true);
        addCase("pragma qualified", lite, "PRAGMA main.index_list('t')", true);
        addCase("for update", pg, "SELECT * FROM t FOR UPDATE", false);
        addCase("data-modifying CTE", pg, "WITH d AS (DELETE FROM t RETURNING 1) SELECT 1", false);

        // T-SQL needs no ";" between statements.
        addCase("exec commit", ms, "select 1 exec('commit') drop table t", false);
        addCase("two selects", ms, "select 1 select 2", false);
        addCase("save transaction", ms, "select 1 save tran s1", false);
        addCase("column named save", ms, "select save from t", true);
        addCase("declare", ms, "select 1 declare @x int", false);
        addCase("openrowset", ms, "SELECT * FROM OPENROWSET('SQLNCLI', 'x', 'select 1')", false);
        addCase("table hint", ms, "SELECT * FROM t WITH (NOLOCK)", true);
        addCase("cte", ms, "WITH c AS (SELECT 1 AS n) SELECT n FROM c", true);
        addCase("cte then second", ms, "WITH c AS (SELECT 1 AS n) SELECT n FROM c SELECT 2", false);
        addCase("union", ms, "SELECT 1 UNION ALL SELECT 2", true);

        // SQL Server's sequences advance outside the transaction that the road rolls back.
        addCase("sequence", ms, "SELECT NEXT VALUE FOR dbo.s", false);
        addCase("bracketed sequence", ms, "select next value for [dbo].[s] as n", false);
        addCase("sequence in a default", ms,
                "SELECT n FROM (VALUES (NEXT /* x */ VALUE FOR s)) AS v(n)", false);
        addCase("sequence over rows", ms,
                "SELECT NEXT VALUE FOR s OVER (ORDER BY name) FROM sys.objects", false);
        addCase("sequence state", ms, "SELECT current_value FROM sys.sequences", true);
        addCase("column named next", ms, "SELECT next, value FROM t", true);

        // Harmless reads.
        for (const DatabaseEngine engine : {pg, my, lite, ms})
            addCase("parenthesised union", engine, "(SELECT 1) UNION ALL (SELECT 2)", true);
        addCase("describe", my, "DESCRIBE t", true);
        addCase("desc column", my, "DESC mydb.t id", true);
        addCase("insert function", my, "SELECT INSERT('abcdef', 2, 3, 'X')", true);
        addCase("show create", my, "SHOW CREATE TABLE t", true);
        addCase("index hint", my, "SELECT * FROM t USE INDEX (i)", true);
        addCase("backquoted keyword", my, "SELECT `update`, `delete` FROM t", true);
        addCase("bracketed keyword", lite, "SELECT [update], `delete` FROM t", true);
        addCase("bracketed keyword", ms, "SELECT [update], [delete]]x] FROM t", true);
        addCase("show", pg, "SHOW search_path", true);
        addCase("table", pg, "TABLE t", true);
        addCase("values", pg, "VALUES (1), (2)", true);
        addCase("empty", pg, "  -- nothing\n", false);
    }
    void readsAsTheServerDoes()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, sql);
        QFETCH(bool, reads);
        QCOMPARE(isReadOnlySQL(sql, engine), reads);
    }

    // A statement nobody clicked may call the engine's own functions only: a routine the
    // database lists, or a function named after a schema outside the catalogue, asks.
    void callsDatabaseRoutine_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("calls");
        QTest::newRow("user function") << pg << "SELECT term_others()" << true;
        QTest::newRow("user function, other case") << pg << "SELECT Term_Others ()" << true;
        QTest::newRow("quoted user function") << pg << "SELECT \"term_others\"()" << true;
        QTest::newRow("in FROM") << pg << "SELECT * FROM term_others()" << true;
        QTest::newRow("qualified") << pg << "SELECT ops.anything(1)" << true;
        QTest::newRow("quoted qualified") << pg << "SELECT \"ops\".\"x\"(1)" << true;
        QTest::newRow("catalogue qualified") << pg << "SELECT pg_catalog.lower('A')" << false;
        QTest::newRow("built-ins") << pg << "SELECT count(*), now(), lower(name) FROM t" << false;
        QTest::newRow("column named like it")
            << pg << "SELECT term_others FROM t WHERE x IN (1)" << false;
        QTest::newRow("in a literal") << pg << "SELECT 'term_others()'" << false;
        QTest::newRow("in a comment") << pg << "SELECT 1 -- term_others()" << false;
        QTest::newRow("mysql stored function") << my << "SELECT shop.total(1)" << true;
        QTest::newRow("mysql hidden by a backslash")
            << my << "SELECT 'x\\'' , term_others() -- '" << true;
        QTest::newRow("sql server sys") << ms << "SELECT sys.fn_varbintohexstr(0x1)" << false;
        QTest::newRow("sql server dbo") << ms << "SELECT dbo.term_others()" << true;
        QTest::newRow("sql server bracketed") << ms << "SELECT [dbo].[f]()" << true;
    }
    void callsDatabaseRoutine()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, sql);
        QFETCH(bool, calls);
        RoutineInfo routine;
        routine.schema = QStringLiteral("public");
        routine.name = QStringLiteral("term_others");
        QCOMPARE(vantorel::callsDatabaseRoutine(sql, engine, QList {routine}), calls);
        // Without the database's list only a qualified name gives it away.
        QCOMPARE(vantorel::callsDatabaseRoutine(sql, engine, QList<RoutineInfo>()),
                 calls && sql.contains(u'.'));
    }

    // The editor's reading stays PostgreSQL's; an engine's reading knows its own forms.
    void tokenizesEachEngine_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("mysql hash and backquote")
            << my << "`a``b` # c" << QStringList {"`a``b`", "# c"};
        QTest::newRow("mysql dashes")
            << my << "1--2 -- x" << QStringList {"1", "-", "-", "2", "-- x"};
        QTest::newRow("sqlite brackets")
            << lite << "[a]]b] /* /* */ x" << QStringList {"[a]]b]", "/* /* */", "x"};
        QTest::newRow("postgres E string") << pg << "E'\\'' e'x'" << QStringList {"E'\\''", "e'x'"};
        QTest::newRow("postgres dollar word")
            << pg << "a$b$ $q$x$q$" << QStringList {"a$b$", "$q$x$q$"};
    }
    void tokenizesEachEngine()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, sql);
        QFETCH(QStringList, tokens);
        QStringList texts;
        for (const SQLToken &token : tokenizeSQL(sql, sqlLexicalRules(engine)))
            texts.append(token.range.in(sql).toString());
        QCOMPARE(texts, tokens);
    }
};

VANTOREL_TEST_MAIN(ReadOnlySQLTest)
#include "tst_read_only_sql.moc"
