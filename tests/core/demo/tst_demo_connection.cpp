/*
 * Checks how a sample SQLite database is installed on disk and how the saved connection to it is
 * found or created. The copy at copyPath() and the resource path set on DemoConnection outlast a
 * single test, so cleanup() removes the one and clears the other after each test function. The
 * model records live in memory and go with each test's container. Rows in the copy are counted
 * through the SQLite C API directly, apart from the classes under test.
 */
#include "fixtures/TestSupport.h"

#include "core/platform/AppPaths.h"
#include "core/store/Connection.h"
#include "core/store/DemoConnection.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/store/ModelSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

using namespace vantorel;

namespace {

QString copyPath()
{
    return QDir(AppPaths::applicationSupportDirectory()).filePath(QStringLiteral("demo.sqlite"));
}

// Gives -1 when the file cannot be opened, the query does not compile or no row comes back, so a
// missing table cannot pass for an empty one. Opening read-only keeps SQLite from creating a
// missing file.
int countRows(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    // The statement goes first, because sqlite3_close() refuses to close a connection that still
    // has an open statement. Both calls accept null.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

} // namespace

class DemoConnectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        QFile::remove(copyPath());
        DemoConnection::setResourcePathForTesting(QString());
    }

    void firstRequestCopiesAndCreatesOnce()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        Connection *sample = DemoConnection::ensureSample(container.mainContext());
        QCOMPARE(sample->name(), QStringLiteral("Sample Database"));
        QCOMPARE(sample->engineRaw(), QStringLiteral("sqlite"));
        QCOMPARE(sample->themeID(), QStringLiteral("violet"));
        QCOMPARE(sample->filePath(), copyPath());
        QVERIFY(QFileInfo(copyPath()).isWritable());
        // A real database: related tables, a view, enough rows to page.
        QVERIFY(countRows(copyPath(), "select count(*) from orders") >= 1000);
        QVERIFY(countRows(copyPath(), "select count(*) from order_totals") > 0);

        // A renamed connection must still be found, so the second request cannot go by the name:
        // it has to return the same object and add no second record.
        sample->setName(QStringLiteral("Renamed"));
        container.mainContext().save();
        Connection *again = DemoConnection::ensureSample(container.mainContext());
        QCOMPARE(again, sample);
        QCOMPARE(container.mainContext().fetch<Connection>().size(), 1);
    }

    void theCopyIsNeverReplaced()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        Connection *first = DemoConnection::ensureSample(container.mainContext());
        const QUuid firstID = first->id();
        {
            // Emptying orders marks this copy: a fresh one has at least 1000 orders, so the count
            // of 0 at the end shows that the file was kept.
            sqlite3 *db = nullptr;
            sqlite3_open(QFile::encodeName(copyPath()).constData(), &db);
            QCOMPARE(sqlite3_exec(db, "delete from order_items; delete from orders", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        container.mainContext().remove(first);
        container.mainContext().save();
        Connection *second = DemoConnection::ensureSample(container.mainContext());
        QVERIFY(second->id() != firstID);
        QCOMPARE(countRows(copyPath(), "select count(*) from orders"), 0);
    }

    void aHandMadeConnectionToTheCopyCounts()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        const QString path = DemoConnection::installDatabase();
        auto *mine = new Connection(QStringLiteral("Mine"), DatabaseEngine::sqlite, QString(), 0,
                                    QString(), QString(), SSLMode::disable, true, path);
        container.mainContext().insert(mine);
        container.mainContext().save();
        QCOMPARE(DemoConnection::ensureSample(container.mainContext()), mine);
    }

    void aMissingResourceIsReported()
    {
        DemoConnection::setResourcePathForTesting(QStringLiteral(":/no-such-file.sqlite"));
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        try {
            DemoConnection::ensureSample(container.mainContext());
            QFAIL("no error");
        } catch (const DemoConnection::DemoError &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("The bundled sample database is missing from this build."));
        }
        // The failed request must not leave a connection behind.
        QVERIFY(container.mainContext().fetch<Connection>().isEmpty());
    }
};

VANTOREL_TEST_MAIN(DemoConnectionTest)
#include "tst_demo_connection.moc"
