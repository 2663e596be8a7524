/*
 * Checks that query results saved to disk can be restored, and that their files are private,
 * replaced on a second save and removed on request. A test builds a small result, asks the spool
 * for the path that belongs to a group and a tab, then waits for the save and the restore. The
 * tests share one root folder in a temporary directory, and fresh UUIDs keep their files apart.
 */
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ResultSpool.h"
#include "core/database/RowCollector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace vantorel;

namespace {

// Only the rows and the affected count vary. The two are independent: a statement may affect 3
// rows and return none, and no value means that no count was reported.
QueryResult sample(std::optional<qint64> rowsAffected, QList<Row> rows)
{
    QueryResult result;
    // As a driver names them: the shown type and the catalogue's name of it.
    result.columns
        = {QueryColumn {QStringLiteral("id"), QStringLiteral("INTEGER"), QStringLiteral("int4")},
           QueryColumn {QStringLiteral("note"), QStringLiteral("TEXT"), QStringLiteral("text")}};
    result.rows = RowStore::fromRows(rows);
    result.rowsAffected = rowsAffected;
    result.durationMS = 12;
    result.sql = QStringLiteral("select id, note from t");
    result.fullRowCount = rows.size();
    return result;
}

// Runs a coroutine to its end and returns its value. The checks for SpoolError rely on the task's
// exception coming out of this call.
template<typename T>
T await(QCoro::Task<T> task)
{
    return test::waitFor(std::move(task));
}

// Keeps just the permission bits, so the file type does not disturb the comparison. lstat looks at
// the path itself and does not follow a symbolic link.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

class ResultSpoolTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Each call makes a new object over the same root, so files left by earlier tests may be
    // there.
    ResultSpool spool() const { return ResultSpool(m_dir.filePath(QStringLiteral("ResultSpool"))); }

private Q_SLOTS:
    void roundTripsKeepAbsentAndEmptyCells()
    {
        const ResultSpool s = spool();
        const QUuid group = QUuid::createUuid();
        const QUuid tab = QUuid::createUuid();
        const QString file = s.fileFor(group, tab);
        QVERIFY(
            file.endsWith(tab.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".plist")));
        QVERIFY(file.contains(group.toString(QUuid::WithoutBraces).toUpper()));

        // The first row's note is absent and the second's is empty text. Both must survive as
        // different values.
        const QueryResult original
            = sample(std::nullopt,
                     {{CellText(QStringLiteral("1")), CellText()},
                      {CellText(QStringLiteral("2")), CellText(QString(""))}});
        test::waitFor(s.save(original, file));
        QCOMPARE(modeOf(file), mode_t(0600));
        // Drops the last path part, the file name, which leaves the group's folder.
        const QString folder = file.section(QLatin1Char('/'), 0, -2);
        QCOMPARE(modeOf(folder), mode_t(0700));
        // The rows are not readable on disk.
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains("select id, note"));

        const QueryResult back = await(s.restore(file));
        QCOMPARE(back.rowsAffected, std::optional<qint64>());
        QCOMPARE(back.columns, original.columns);
        QCOMPARE(back.rows.count(), 2);
        QVERIFY(!back.rows.cell(0, 1).has_value());
        QCOMPARE(back.rows.cell(1, 1), CellText(QString("")));
        QCOMPARE(back.rows.backing(), RowStore::Backing::memory);
        QCOMPARE(back.sql, original.sql);
        // Restoring reads the file without using it up.
        QVERIFY(QFile::exists(file));
    }

    void zeroRowsAndCountsSurvive()
    {
        const ResultSpool s = spool();
        const QString file = s.fileFor(QUuid::createUuid(), QUuid::createUuid());
        test::waitFor(s.save(sample(3, {}), file));
        const QueryResult back = await(s.restore(file));
        QCOMPARE(back.rowsAffected, std::optional<qint64>(3));
        QCOMPARE(back.rows.count(), 0);
    }

    void savingTwiceKeepsTheSecond()
    {
        const ResultSpool s = spool();
        const QString file = s.fileFor(QUuid::createUuid(), QUuid::createUuid());
        test::waitFor(s.save(sample(1, {}), file));
        test::waitFor(s.save(sample(2, {}), file));
        QCOMPARE(await(s.restore(file)).rowsAffected, std::optional<qint64>(2));
        // Hidden files count too, so a temporary file left behind by a save would make this more
        // than 1.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(),
                 1);
    }

    void restoreFailsForMissingAndDamagedFiles()
    {
        const ResultSpool s = spool();
        const QString file = s.fileFor(QUuid::createUuid(), QUuid::createUuid());
        // Nothing has been saved under this path yet, so this is the missing-file case.
        QVERIFY_THROWS_EXCEPTION(ResultSpool::SpoolError, await(s.restore(file)));
        test::waitFor(s.save(sample(1, {{CellText(QStringLiteral("x"))}}), file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Overwrites the last three bytes and keeps the length, so a check of the file size alone
        // would not notice the damage.
        f.seek(f.size() - 3);
        f.write("zzz");
        f.close();
        QVERIFY_THROWS_EXCEPTION(ResultSpool::SpoolError, await(s.restore(file)));
    }

    void spilledResultsAreRefused()
    {
        RowCollectorLimits limits;
        // Five rows against a threshold of 2 push the collector into spilling, which the check
        // below confirms before the refusal is tested.
        limits.spillRowThreshold = 2;
        RowCollector collector(limits);
        for (int i = 0; i < 5; ++i)
            collector.append({CellText(QString::number(i))});
        QueryResult result = sample(std::nullopt, {});
        result.rows = collector.finish();
        QVERIFY(result.rows.isSpilled());
        const ResultSpool s = spool();
        const QString file = s.fileFor(QUuid::createUuid(), QUuid::createUuid());
        QVERIFY_THROWS_EXCEPTION(ResultSpool::SpoolError, test::waitFor(s.save(result, file)));
        // A refused save must not leave a file behind that a later restore could pick up.
        QVERIFY(!QFile::exists(file));
    }

    void removalsAreQuietAndThorough()
    {
        const ResultSpool s = spool();
        const QUuid group = QUuid::createUuid();
        const QUuid tab = QUuid::createUuid();
        // Nothing exists for these ids yet; removing them must simply do nothing.
        s.remove(group, tab);
        s.removeGroup(group);
        test::waitFor(s.save(sample(1, {}), s.fileFor(group, tab)));
        test::waitFor(s.save(sample(1, {}), s.fileFor(group, QUuid::createUuid())));
        s.remove(group, tab);
        QVERIFY(!QFile::exists(s.fileFor(group, tab)));
        s.removeGroup(group);
        // fileFor still gives the path after the removal, so it can be used to check that the
        // whole group folder is gone, including the second tab's file.
        QVERIFY(!QFileInfo::exists(QFileInfo(s.fileFor(group, tab)).absolutePath()));
        test::waitFor(s.save(sample(1, {}), s.fileFor(QUuid::createUuid(), tab)));
        // Takes the root folder as well. The save just before makes sure there is something to
        // remove.
        s.removeAll();
        QVERIFY(!QFileInfo::exists(s.root()));
    }
};

VANTOREL_TEST_MAIN(ResultSpoolTest)
#include "tst_result_spool.moc"
