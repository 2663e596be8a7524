/*
 * Presses Ctrl+Return in the SQL editor with the caret inside one of two statements and checks on
 * real servers that this statement's value is shown. Each data row gives an engine, a text, a
 * marker that places the caret and the expected first cell. The texts put semicolons or stray
 * quotes inside strings, a comment or a quoted name, so splitting without the engine's own rules
 * would cut them in the wrong place.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/platform/UserDefaults.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"
#include "ui/results/SQLTabView.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;

namespace {

// The first cell the tab shows, or why there is none.
QString shownCell(const SQLTabModel &model)
{
    // An empty string means that the run has neither succeeded nor failed yet, and the test polls
    // on that. NULL, no rows and failure each get a text, so the wait ends and the comparison
    // shows the reason. A data row must therefore not expect an empty cell.
    const SQLResultPanelState &state = model.resultState();
    switch (state.kind) {
    case SQLResultPanelState::Kind::success:
        return state.result.rows.count() > 0
            ? state.result.rows.row(0).value(0).value_or(QStringLiteral("NULL"))
            : QStringLiteral("no rows");
    case SQLResultPanelState::Kind::failed:
        return QStringLiteral("failed: ") + state.message;
    default:
        return {};
    }
}

} // namespace

class SQLTabRunServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Ctrl+Return with the caret in a statement runs that statement as the server reads the
    // text: its escapes, quoted names and comments decide where a statement ends.
    void theStatementAtTheCaretIsTheOneTheServerReads_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caretBefore");
        QTest::addColumn<QString>("shown");
        const auto mysql = DatabaseEngine::mysql;
        // The SQL itself holds a backslash before the quote. MariaDB reads that as a quote inside
        // the string, so the semicolon after Brien belongs to the value and the first statement
        // ends only after AS n.
        const QString escaped = QStringLiteral("SELECT 'O\\'Brien; ok' AS n;\nSELECT 2 AS n;");
        QTest::newRow("mariadb, escaped quote, first") << mysql << escaped << "O\\"
                                                       << "O'Brien; ok";
        QTest::newRow("mariadb, escaped quote, second") << mysql << escaped << "2 AS"
                                                        << "2";
        // Taken for SQL, the single quote in the comment would open a string and swallow the
        // statements after it.
        QTest::newRow("mariadb, hash comment with a quote")
            << mysql << QStringLiteral("# the user's pick\nSELECT 1 AS n;\nSELECT 2 AS n;")
            << "2 AS"
            << "2";
        // The semicolon is part of the column name. The caret stands right before the 3, so the
        // whole first statement has to run to give "3".
        QTest::newRow("mariadb, backquoted name")
            << mysql << QStringLiteral("SELECT 3 AS `a;b`;\nSELECT 4 AS n;") << "3"
            << "3";
        // The E prefix is what makes PostgreSQL honour the backslash. The marker is E' and not E
        // alone, because the word SELECT already contains an E.
        QTest::newRow("postgres, escape string")
            << DatabaseEngine::postgres
            << QStringLiteral("SELECT E'it\\'s; fine' AS n;\nSELECT 2 AS n;") << "E'"
            << "it's; fine";
    }

    void theStatementAtTheCaretIsTheOneTheServerReads()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, text);
        QFETCH(QString, caretBefore);
        QFETCH(QString, shown);
        VANTOREL_REQUIRE_ENGINE(engine)
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        const auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(session->connect(test::engineParameters(engine), nullptr));
        QVERIFY(session->driver());
        const WorkspaceStatePtr workspace
            = WorkspaceState::create(session->connectionID(), session, false);
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::sql();
        tab.initialSQL = text;
        {
            SQLTabView view(workspace, tab, nullptr, defaults);
            view.resize(700, 400);
            view.show();
            // A widget gains keyboard focus only in an active window, so the activation is awaited
            // before the focus, and the focus before the key press.
            view.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&view));
            // indexOf finds the first match, so a marker must not occur earlier in its text. The
            // range of length 0 below is a bare caret without a selection.
            const qsizetype caret = text.indexOf(caretBefore);
            QVERIFY(caret >= 0);
            view.editor()->setSelection(TextRange {caret, 0});
            view.editor()->textView()->setFocus();
            QTRY_VERIFY(view.editor()->textView()->hasFocus());
            QTest::keyClick(view.editor()->textView(), Qt::Key_Return, Qt::ControlModifier);
            const std::shared_ptr<SQLTabModel> model = view.sqlTab()->model();
            QTRY_VERIFY_WITH_TIMEOUT(!shownCell(*model).isEmpty(), 20000);
            QCOMPARE(shownCell(*model), shown);
        }
        // The view is gone by now, as its block has ended. Tasks still running in the workspace
        // are cancelled before the session they belong to is disconnected.
        workspace->cancelAllTasks();
        test::waitFor(session->disconnect());
    }
};

VANTOREL_WIDGET_TEST_MAIN(SQLTabRunServersTest)
#include "tst_sql_tab_run_servers.moc"
