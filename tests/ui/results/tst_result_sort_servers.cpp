/*
 * Checks that clicks on a result's header order its numbers by value, for results that come from
 * different engines. One data-driven test runs literal queries on PostgreSQL, MariaDB and SQLite;
 * another sends SQL Server column types through the real driver from a scripted responder. Both
 * pass their QueryResult to a shared helper, which shows it in the read-only grid, clicks the
 * first header twice and reads the numbers back from the table model. The rows arrive in neither
 * ascending nor descending order, so a grid that did not sort would fail.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TdsResponder.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseSession.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/ReadOnlyResultGrid.h"
#include "ui/results/RowStoreTableModel.h"

#include <QCoroTask>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;

// Lets a test data column hold the engine and QFETCH read it back. The macro has to stand at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

void clickSection(QHeaderView *header, int section)
{
    // The header takes its mouse events on the viewport, so the click goes there and not to the
    // header widget. The point lies 15 pixels inside the section's left edge, away from the border
    // where a press would start a resize.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 15, header->height() / 2));
}

// The values the grid shows in column, top to bottom, read as numbers.
QList<double> shownNumbers(const RowStoreTableModel &model, int column)
{
    // Comparing as doubles makes 3 and 3.0 equal, so it does not matter how many decimals a server
    // prints. Text that is not a number would turn into 0.
    QList<double> numbers;
    for (int row = 0; row < model.rowCount(); ++row)
        numbers.append(model.data(model.index(row, column)).toString().toDouble());
    return numbers;
}

Qt::Alignment horizontalAlignment(const RowStoreTableModel &model, int column)
{
    // The role holds horizontal and vertical flags in one int. The mask drops the vertical part,
    // so that right plus vertically centred still equals Qt::AlignRight. The model needs at least
    // one row, as row 0 is the one asked.
    return Qt::Alignment(model.data(model.index(0, column), Qt::TextAlignmentRole).toInt())
        & Qt::AlignHorizontal_Mask;
}

} // namespace

// A statement's result from each real server in the read-only grid of a SQL tab: a header click
// sorts its numbers by value, not as texts, and the numbers align right.
class ResultSortServersTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void headerClicksSortNumbersByValue_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QList<double>>("ascending");
        // Sorted as texts these would come out as -10, -2, 10.5, 3, because the character 1 sorts
        // before 3. By value 3 comes before 10.5, so the two orders cannot be mistaken for each
        // other. The label column is there for the alignment check.
        const QString decimals = QStringLiteral(
            "SELECT 10.5 AS v, 'a' AS label UNION ALL SELECT -2, 'b' UNION ALL SELECT 3, 'c' "
            "UNION ALL SELECT -10, 'd'");
        const QString integers = QStringLiteral(
            "SELECT 10 AS v, 'a' AS label UNION ALL SELECT -2, 'b' UNION ALL SELECT 3, 'c' "
            "UNION ALL SELECT -10, 'd'");
        const QList<double> decimalOrder {-10, -2, 3, 10.5};
        const QList<double> integerOrder {-10, -2, 3, 10};
        // Three engines with two queries each give six data rows, named like "mariadb decimals".
        // MariaDB is reached through the mysql engine value.
        for (const auto &[name, engine] : {std::pair {"postgres", DatabaseEngine::postgres},
                                           std::pair {"mariadb", DatabaseEngine::mysql},
                                           std::pair {"sqlite", DatabaseEngine::sqlite}}) {
            QTest::addRow("%s decimals", name) << engine << decimals << decimalOrder;
            QTest::addRow("%s integers", name) << engine << integers << integerOrder;
        }
    }
    void headerClicksSortNumbersByValue()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, sql);
        QFETCH(QList<double>, ascending);
        VANTOREL_REQUIRE_ENGINE(engine);
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(session->connect(
            test::engineParameters(engine, {m_dir.filePath(QStringLiteral("sort.db"))}), nullptr));
        const QueryResult result = test::waitFor(session->run(sql));
        // A failed check inside the helper returns from the helper only, so the session is still
        // disconnected afterwards.
        checkHeaderSort(result, session, ascending);
        test::waitFor(session->disconnect());
    }

    // Through the real db-lib client from a TDS stand-in: SQL Server's names.
    void sqlServerIntegersSortByValue()
    {
        test::TdsResponder server(QStringLiteral("sa"), QStringLiteral("s3cret"));
        QVERIFY(server.listen());
        test::TdsResponder::ResultSet set;
        set.columns = {{QStringLiteral("v"), test::TdsResponder::Type::intN},
                       {QStringLiteral("label"), test::TdsResponder::Type::nvarchar}};
        // The same values in the same order as the integer query above, so the expected lists
        // match too.
        set.rows = {{10, QStringLiteral("a")},
                    {-2, QStringLiteral("b")},
                    {3, QStringLiteral("c")},
                    {-10, QStringLiteral("d")}};
        test::TdsResponder::Response response;
        response.statements = {{set, std::nullopt}};
        // The reply is registered under the statement's text, so this string and the one given to
        // execute must stay the same.
        server.on(QStringLiteral("SELECT v, label FROM t"), response);
        SQLServerDriver driver(server.clientConfig());
        QCoro::waitFor(driver.connect());
        const QueryResult result
            = QCoro::waitFor(driver.execute(QStringLiteral("SELECT v, label FROM t")));
        // The driver is closed before the grid exists; from here on the sort works from the result
        // alone.
        QCoro::waitFor(driver.close());
        // The grid's workspace needs no server of its own here.
        checkHeaderSort(
            result,
            std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::sqlserver),
            {-10, -2, 3, 10});
    }

private:
    // Shows result in the read-only grid, clicks the first header twice and compares the
    // numbers shown, up then down; the first column aligns right, the second left.
    void checkHeaderSort(const QueryResult &result, const DatabaseSessionPtr &session,
                         const QList<double> &ascending)
    {
        // The settings and the workspace are declared before the grid that is given them, so they
        // are destroyed after it.
        UserDefaults defaults(m_dir.filePath(QStringLiteral("defaults.ini")));
        const WorkspaceStatePtr workspace
            = WorkspaceState::create(session->connectionID(), session, false);
        ReadOnlyResultGrid grid(result, session->connectionID(), workspace, defaults);
        grid.resize(600, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const RowStoreTableModel &model = *grid.dataTable()->model();
        QHeaderView *header = grid.dataTable()->tableView()->horizontalHeader();
        QCOMPARE(horizontalAlignment(model, 0), Qt::AlignRight);
        QCOMPARE(horizontalAlignment(model, 1), Qt::AlignLeft);

        // Sorting reports its end by signal, so the spy must be in place before the first click.
        // It is not cleared between the clicks, which is why the counts waited for are 1 and then
        // 2.
        QSignalSpy ended(&grid, &ReadOnlyResultGrid::sortingEnded);
        clickSection(header, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QCOMPARE(shownNumbers(model, 0), ascending);

        const QList<double> descending(ascending.crbegin(), ascending.crend());
        // A second click on the same section turns the order round: -10, -2, 3, 10 becomes 10, 3,
        // -2, -10.
        clickSection(header, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
        QCOMPARE(shownNumbers(model, 0), descending);
    }
};

QTEST_MAIN(ResultSortServersTest)
#include "tst_result_sort_servers.moc"
