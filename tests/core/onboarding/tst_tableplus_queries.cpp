/*
 * Checks how TablePlusBulkImporter counts the connections in a TablePlus property list and decides
 * whether the program is installed. The tests steer it through the environment: they point HOME,
 * or PATH and XDG_DATA_DIRS, at temporary directories and put files there. init() saves the three
 * variables and cleanup() puts them back, so no test sees another's directories. An absent count
 * means no usable list, while 0 means a usable list without a supported driver.
 */
#include "core/onboarding/TablePlusBulkImporter.h"
#include "fixtures/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;

namespace {
using OptInt = std::optional<qint64>;

QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">"
        + body + "</plist>\n";
}

// Surrounds the driver with a string, an integer and an array, so the parser also has to get past
// values that the count doesn't need.
QByteArray connection(const QByteArray &driver)
{
    return "<dict><key>ID</key><string>x</string><key>Port</key><integer>5432</integer>"
           "<key>Driver</key><string>"
        + driver + "</string><key>Tags</key><array><string>a</string></array></dict>";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // A new temporary home lacks the directories on the way to the list, and open() doesn't create
    // them. The QFile closes on return, which flushes the bytes before the caller runs the
    // importer.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

Q_DECLARE_METATYPE(OptInt)

class TestTablePlusQueries : public QObject
{
    Q_OBJECT

    QByteArray m_home;
    QByteArray m_path;
    QByteArray m_dataDirs;

private Q_SLOTS:
    void init()
    {
        m_home = qgetenv("HOME");
        m_path = qgetenv("PATH");
        m_dataDirs = qgetenv("XDG_DATA_DIRS");
    }

    void cleanup()
    {
        // Qt Test calls this after each test function and data row, also when a QVERIFY has
        // returned early, so a failure can't leave HOME on a deleted directory.
        qputenv("HOME", m_home);
        qputenv("PATH", m_path);
        qputenv("XDG_DATA_DIRS", m_dataDirs);
    }

    void countsConnectionsOfTheSupportedDrivers_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<OptInt>("count");
        // PostgreSQL, MySQL and SQLite count. Redis and the entry without a Driver key are passed
        // over without spoiling the list, so five entries give 3.
        QTest::newRow("array of dictionaries")
            << plist("<array>" + connection("PostgreSQL") + connection("Redis")
                     + connection("MySQL") + connection("SQLite")
                     + "<dict><key>Name</key><string>no driver</string></dict>" + "</array>")
            << OptInt(3);
        // The connections may also be the values of a dictionary. MongoDB is not supported, which
        // leaves 2 of 3.
        QTest::newRow("dictionary of dictionaries") << plist(
            "<dict><key>a</key>" + connection("MariaDB") + "<key>b</key>"
            + connection("MicrosoftSQLServer") + "<key>c</key>" + connection("MongoDB") + "</dict>")
                                                    << OptInt(2);
        QTest::newRow("none supported")
            << plist("<array>" + connection("Redis") + "</array>") << OptInt(0);
        QTest::newRow("empty array") << plist("<array/>") << OptInt(0);
        QTest::newRow("driver is not a string")
            << plist("<array><dict><key>Driver</key><integer>1</integer></dict></array>")
            << OptInt(0);
        QTest::newRow("binary list") << QByteArray("bplist00\xd1\x01\x02", 11) << OptInt();
        // 180 bytes reach past the header and the array's start into the first connection's first
        // key tag. Broken XML gives an absent count, not 0.
        QTest::newRow("truncated")
            << plist("<array>" + connection("PostgreSQL") + "</array>").left(180) << OptInt();
        // One element that is not a dictionary voids the whole list: the valid PostgreSQL entry
        // before it doesn't yield 1.
        QTest::newRow("array holding a string")
            << plist("<array>" + connection("PostgreSQL") + "<string>x</string></array>")
            << OptInt();
        QTest::newRow("dictionary holding a number")
            << plist("<dict><key>a</key><integer>3</integer></dict>") << OptInt();
        QTest::newRow("top level string") << plist("<string>PostgreSQL</string>") << OptInt();
        QTest::newRow("not a property list") << QByteArray("<html><body/></html>") << OptInt();
        QTest::newRow("not XML") << QByteArray("Driver = PostgreSQL") << OptInt();
    }

    void countsConnectionsOfTheSupportedDrivers()
    {
        QFETCH(QByteArray, list);
        QFETCH(OptInt, count);
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        // HOME must be set before connectionListPaths() is called, since the paths are built from
        // it. Only the second path is written, so each row also relies on the importer moving on
        // from a missing first file.
        QVERIFY(writeFile(TablePlusBulkImporter::connectionListPaths().at(1), list));
        QCOMPARE(TablePlusBulkImporter::localConnectionCount(), count);
    }

    void theFirstListFoundWins()
    {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QCOMPARE(TablePlusBulkImporter::localConnectionCount(), OptInt());
        const QStringList paths = TablePlusBulkImporter::connectionListPaths();
        QVERIFY(
            paths.at(0).startsWith(home.path() + QStringLiteral("/Library/Application Support/")));
        QVERIFY(writeFile(paths.at(1), plist("<array>" + connection("MySQL") + "</array>")));
        QVERIFY(writeFile(paths.at(0), QByteArray("bplist00")));
        // The first path exists, so its unreadable list decides: no fallback to the second.
        QCOMPARE(TablePlusBulkImporter::localConnectionCount(), OptInt());
        // Both files are now readable and disagree, 2 against 1, so the result shows which one was
        // used and that they are not added up to 3.
        QVERIFY(
            writeFile(paths.at(0),
                      plist("<array>" + connection("MySQL") + connection("SQLite") + "</array>")));
        QCOMPARE(TablePlusBulkImporter::localConnectionCount(), OptInt(2));
    }

    void installedMeansAProgramOnPathOrADesktopEntry()
    {
        QTemporaryDir bin;
        QTemporaryDir data;
        qputenv("PATH", bin.path().toUtf8());
        qputenv("XDG_DATA_DIRS", data.path().toUtf8());
        QVERIFY(!TablePlusBulkImporter::isTablePlusInstalled());

        const QString program = bin.filePath(QStringLiteral("tableplus"));
        QVERIFY(writeFile(program, "#!/bin/sh\n"));
        QVERIFY(!TablePlusBulkImporter::isTablePlusInstalled()); // not executable yet
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(TablePlusBulkImporter::isTablePlusInstalled());

        // With the executable still there, the last check would pass without the desktop entry.
        QFile::remove(program);
        QVERIFY(writeFile(data.filePath(QStringLiteral("applications/tableplus.desktop")),
                          "[Desktop Entry]\nName=TablePlus\n"));
        QVERIFY(TablePlusBulkImporter::isTablePlusInstalled());
    }
};

VANTOREL_TEST_MAIN(TestTablePlusQueries)
#include "tst_tableplus_queries.moc"
