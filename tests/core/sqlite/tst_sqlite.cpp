/*
 * Runs the SQLite driver against real files in a temporary directory and compares results and
 * error texts exactly, from opening and ciphers through statements, locks and cancellation to the
 * dialect and the conversion helpers. Most tests take the same path: newPath or makeEncrypted
 * names a file, makeDriver wraps it with options, connect must finish first, and then run or
 * scalar fetches what is compared. test::wait blocks on a task expected to succeed, while
 * test::errorOf turns a failure into its text. Qt Test runs a slot ending in _data before the slot
 * it is named after, which reads the columns with QFETCH. The tests share the directory and a file
 * counter, and some also need an external sqlite3 or sqlcipher shell.
 */
#include "fixtures/TestSupport.h"

#include "core/database/QueryRunError.h"
#include "core/drivers/sqlite/SQLiteCellText.h"
#include "core/drivers/sqlite/SQLiteCipherPragmas.h"
#include "core/drivers/sqlite/SQLiteConnection.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/platform/AppPaths.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TransactionSteps.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sqlite3.h>

using namespace vantorel;

// QTest::addColumn and QFETCH carry their values through the meta-type system, so a column of one
// of these types needs its declaration before the data slots use it. The macro has to stand
// outside any namespace, which is why the cipher type is written with its full name.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(vantorel::SQLiteCipher)

namespace {

// Expected when no key was given and the file cannot be read as a plain database. It is compared
// whole, and unlike the errors that come from a statement it carries no "SQLite: " prefix.
const QString kNoKey
    = QStringLiteral("This database appears to be encrypted — open it with a passphrase.");
// One text covers a wrong passphrase, a wrong cipher and scheme parameters that do not match,
// because a failed decryption looks the same in the three cases.
const QString kBadKey = QStringLiteral(
    "Couldn't open the encrypted database. Check the passphrase and cipher (try Auto-detect).");
// The same text is expected however the statement was stopped: by its reported id, by the caller's
// token or by destroying the connection.
const QString kCancelled = QStringLiteral("Query cancelled.");
// The recursion has no WHERE, so it produces rows without end and the statement finishes only when
// something interrupts it. The count can give its single row only after the recursion ends, so a
// row cap cannot cut it short either.
const QString kLongQuery = QStringLiteral(
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");

QString libraryVersion()
{
    // The version is asked of the library in use at run time, so the expected result of connect()
    // follows the SQLite that is linked instead of a fixed number.
    return QStringLiteral("SQLite ") + QString::fromUtf8(sqlite3_libversion());
}

using Driver = std::shared_ptr<SQLiteDriver>;

// Building a driver opens nothing; connect() must succeed before a statement can run. The
// arguments after the path default to a plain read-write open, and tests that need just a later
// one pass {} for those before it, which means no cipher, no key and default parameters.
Driver makeDriver(const QString &path, std::optional<SQLiteCipher> cipher = std::nullopt,
                  std::optional<SQLiteKey> key = std::nullopt,
                  SQLiteCipherParams params = SQLiteCipherParams(), bool readOnly = false,
                  SQLiteConnection::Limits limits = SQLiteConnection::Limits())
{
    return std::make_shared<SQLiteDriver>(path, readOnly, cipher, std::move(key), params, limits);
}

// Blocks until the statement is done and hands back its result. Statements that are expected to
// fail go through test::errorOf instead, so their text can be compared.
QueryResult run(const Driver &driver, const QString &sql, const BindValues &binds = {})
{
    return test::wait(driver->execute(sql, binds));
}

// The first cell of the first row, for one-value queries.
CellText scalar(const Driver &driver, const QString &sql)
{
    const QueryResult result = run(driver, sql);
    // An empty result and a NULL in the first cell both come back as a CellText without a value,
    // so a test that must tell the two apart has to look at the QueryResult itself.
    return result.rows.isEmpty() ? CellText() : result.rows.row(0).value(0);
}

} // namespace

// One object serves all the tests, and Qt Test calls its private slots one after another. The
// temporary directory lives as long as the object and is removed with its files at the end, so a
// test need not clean up the files it made there.
class SQLiteTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts up and is not reset, so two calls of newPath cannot return the same file name even
    // when they pass the same stem.
    int m_files = 0;

    // Returns a name and creates nothing, which the tests for missing files rely on. The first
    // call with the default stem gives db-1.sqlite.
    QString newPath(const QString &stem = QStringLiteral("db"))
    {
        // The second arg replaces the lowest marker that is left, so a stem containing %41 keeps
        // it: %2 is lower and takes the number. A stem holding %1 or %2 would take the number in
        // the wrong place.
        return m_dir.filePath(QStringLiteral("%1-%2.sqlite").arg(stem).arg(++m_files));
    }

    // A file encrypted by the driver itself, holding one table t with one row.
    QString makeEncrypted(SQLiteCipher cipher, const SQLiteKey &key,
                          const SQLiteCipherParams &params = SQLiteCipherParams())
    {
        // The raw value of the cipher becomes part of the file name, so a failure that prints the
        // path also tells which scheme was in use.
        const QString path = newPath(rawValue(cipher));
        const Driver driver = makeDriver(path, cipher, key, params);
        test::wait(driver->connect());
        run(driver, QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, secret TEXT)"));
        run(driver, QStringLiteral("INSERT INTO t (secret) VALUES ('needle-in-the-file')"));
        // The connection is closed before the path is returned, so a caller reads the bytes from
        // the file with a connection of its own and no lock or open handle of the maker is left
        // over.
        test::wait(driver->close());
        return path;
    }

private Q_SLOTS:
    // --- opening, keys and ciphers ---

    void openingAMissingFile()
    {
        // The three opens share one path and their order matters: the first two must fail without
        // leaving a file, because the third needs it still to be missing. Each failure is
        // therefore followed by a check that nothing was created.
        const QString path = newPath();
        const Driver readOnly = makeDriver(path, {}, {}, {}, true);
        const QString error = test::errorOf(readOnly->connect());
        QVERIFY2(error.startsWith(QStringLiteral("SQLite: ")), qPrintable(error));
        QVERIFY(!readOnly->isOpen());
        QVERIFY(!QFile::exists(path));

        // With createIfMissing off, a read-write open of a missing file is refused with a message
        // of the driver's own, where the default would quietly start an empty database at a
        // mistyped path.
        SQLiteDriver::Config existingOnly;
        existingOnly.path = path;
        existingOnly.createIfMissing = false;
        const Driver saved = std::make_shared<SQLiteDriver>(existingOnly);
        QCOMPARE(test::errorOf(saved->connect()),
                 QStringLiteral("SQLite: The database file \u201c%1\u201d does not exist.")
                     .arg(QDir::toNativeSeparators(path)));
        QVERIFY(!saved->isOpen());
        QVERIFY(!QFile::exists(path));

        const Driver driver = makeDriver(path);
        QCOMPARE(test::wait(driver->connect()), std::optional<QString>(libraryVersion()));
        QVERIFY(driver->isOpen());
        QVERIFY(QFile::exists(path));
        // A fresh database has no schema entries. The count is compared as the text "0" because
        // cells come back as text whatever their type in SQLite.
        QCOMPARE(scalar(driver, QStringLiteral("SELECT count(*) FROM sqlite_master")),
                 CellText(QStringLiteral("0")));
    }

    // The second column names a different scheme for the wrong-cipher case. The six ciphers are
    // paired with each other, so aes256cbc is tried as aes128cbc and the other way round.
    void everyCipherOpensOnlyWithItsKey_data()
    {
        QTest::addColumn<SQLiteCipher>("cipher");
        QTest::addColumn<SQLiteCipher>("otherCipher");
        QTest::newRow("sqlcipher") << SQLiteCipher::sqlcipher << SQLiteCipher::chacha20;
        QTest::newRow("chacha20") << SQLiteCipher::chacha20 << SQLiteCipher::sqlcipher;
        QTest::newRow("aes256cbc") << SQLiteCipher::aes256cbc << SQLiteCipher::aes128cbc;
        QTest::newRow("aes128cbc") << SQLiteCipher::aes128cbc << SQLiteCipher::aes256cbc;
        QTest::newRow("rc4") << SQLiteCipher::rc4 << SQLiteCipher::ascon128;
        QTest::newRow("ascon128") << SQLiteCipher::ascon128 << SQLiteCipher::rc4;
    }

    void everyCipherOpensOnlyWithItsKey()
    {
        QFETCH(SQLiteCipher, cipher);
        QFETCH(SQLiteCipher, otherCipher);
        const SQLiteKey key = SQLiteKey::passphrase(QStringLiteral("corr\u00e9ct horse"));
        const QString path = makeEncrypted(cipher, key);

        // The raw bytes are searched for the inserted text, which would stand there unchanged in a
        // plain file. Without this check a driver that ignored the key when writing and again when
        // reading would still pass the reopening below.
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains("needle-in-the-file"));
        QVERIFY(SQLiteConnection::looksEncrypted(path));
        QVERIFY(!SQLiteConnection::canOpenWithoutKey(path));

        const Driver right = makeDriver(path, cipher, key);
        QCOMPARE(test::wait(right->connect()), std::optional<QString>(libraryVersion()));
        QCOMPARE(scalar(right, QStringLiteral("SELECT secret FROM t")),
                 CellText(QStringLiteral("needle-in-the-file")));
        test::wait(right->close());

        // A refused open must leave neither an open driver nor a database handle behind. The check
        // macros return from the lambda and not from the test, so the remaining wrong combinations
        // are still tried after one of them has failed.
        const auto failsWith = [&](const Driver &driver, const QString &expected) {
            QCOMPARE(test::errorOf(driver->connect()), expected);
            QVERIFY(!driver->isOpen());
            QVERIFY(!driver->connection()->hasHandle());
        };
        failsWith(makeDriver(path, cipher, SQLiteKey::passphrase(QStringLiteral("wrong"))),
                  kBadKey);
        failsWith(makeDriver(path, otherCipher, key), kBadKey);
        // With neither cipher nor key the user is asked for a passphrase, and is not told that the
        // one given was wrong.
        failsWith(makeDriver(path), kNoKey);
    }

    void absentCipherMeansSQLCipherVersion4()
    {
        const SQLiteKey key = SQLiteKey::passphrase(QStringLiteral("pw"));
        const QString path = makeEncrypted(SQLiteCipher::sqlcipher, key);
        const Driver driver = makeDriver(path, std::nullopt, key);
        QVERIFY(test::wait(driver->connect()).has_value());
        QCOMPARE(scalar(driver, QStringLiteral("SELECT count(*) FROM t")),
                 CellText(QStringLiteral("1")));
    }

    void schemeParametersMustMatch()
    {
        const SQLiteKey key = SQLiteKey::passphrase(QStringLiteral("pw"));
        SQLiteCipherParams params;
        // The iteration count goes into deriving the key from the passphrase. A file written with
        // 2000 rounds and opened with the default count gets a different key from the same
        // passphrase, so the open without params ends in the bad-key text.
        params.kdfIter = 2000;
        const QString path = makeEncrypted(SQLiteCipher::sqlcipher, key, params);
        QVERIFY(test::wait(makeDriver(path, SQLiteCipher::sqlcipher, key, params)->connect())
                    .has_value());
        QCOMPARE(test::errorOf(makeDriver(path, SQLiteCipher::sqlcipher, key)->connect()), kBadKey);
    }

    void rawHexKeysAndKeyFiles_data()
    {
        QTest::addColumn<SQLiteCipher>("cipher");
        QTest::newRow("sqlcipher") << SQLiteCipher::sqlcipher;
        QTest::newRow("chacha20") << SQLiteCipher::chacha20;
        QTest::newRow("ascon128") << SQLiteCipher::ascon128;
    }

    void rawHexKeysAndKeyFiles()
    {
        QFETCH(SQLiteCipher, cipher);
        // The key bytes run 11, 48, 85 and so on, and wrap at the eighth, where 7 * 37 + 11 = 270
        // becomes 14. As 37 is odd, no two of the 32 bytes are equal, so a swapped or dropped byte
        // would give a different key.
        QByteArray bytes(32, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 37 + 11);
        // Blanks, colons and other non-digits are dropped; letter case is kept.
        QString separated;
        // Gives two upper-case digits and a colon for each byte, and the insert after the loop
        // puts two blanks in front, so the text begins "  0B:30:55:".
        for (const char byte : bytes)
            separated += QString::fromLatin1(QByteArray(1, byte).toHex().toUpper()) + u": "[0];
        separated.insert(0, QStringLiteral("  "));
        // The file is written with the separated spelling and opened below with the plain one, so
        // the two must come down to the same 32 bytes.
        const QString path = makeEncrypted(cipher, SQLiteKey::rawHex(separated));

        const QString keyPath = m_dir.filePath(QStringLiteral("key-%1.bin").arg(rawValue(cipher)));
        QFile keyFile(keyPath);
        QVERIFY(keyFile.open(QIODevice::WriteOnly));
        keyFile.write(bytes);
        keyFile.close();

        // The query runs only if connect() gave no error, since the && stops at the first false.
        // Reading the secret back also shows that the key decrypts the content and does more than
        // pass the open.
        const auto opens = [&](const SQLiteKey &key) {
            const Driver driver = makeDriver(path, cipher, key);
            const QString error = test::errorOf(driver->connect());
            return error.isEmpty()
                && scalar(driver, QStringLiteral("SELECT secret FROM t"))
                == CellText(QStringLiteral("needle-in-the-file"));
        };
        // The same bytes arrive as compact lower-case hex and then as a binary key file. Used as a
        // passphrase the same digits must not open the file, because a passphrase goes through key
        // derivation and a raw key does not. A key file that does not exist has to fail as well.
        QVERIFY(opens(SQLiteKey::rawHex(QString::fromLatin1(bytes.toHex()))));
        QVERIFY(opens(SQLiteKey::keyFile(keyPath)));
        QVERIFY(!opens(SQLiteKey::passphrase(QString::fromLatin1(bytes.toHex()))));
        QVERIFY(!opens(SQLiteKey::keyFile(m_dir.filePath(QStringLiteral("no-such-key")))));
    }

    void sqlcipherShellFilesOpenWithCompatibility3()
    {
        // Skipping leaves the slot at once, so nothing below runs without the shell.
        if (!test::sqlcipherShellAvailable())
            QSKIP("the sqlcipher shell is not installed");
        // Debian's shell writes the SQLCipher 3 format.
        const QString shellFile = newPath(QStringLiteral("shell"));
        QVERIFY(test::runSQLCipherShell(shellFile,
                                        QStringLiteral("PRAGMA key = 'shell pass';\n"
                                                       "CREATE TABLE notes (body);\n"
                                                       "INSERT INTO notes VALUES "
                                                       "('from the shell');\n")));
        const SQLiteKey key = SQLiteKey::passphrase(QStringLiteral("shell pass"));
        SQLiteCipherParams v3;
        v3.sqlcipherCompatibility = 3;
        // Without the compatibility setting the key is derived the version 4 way, so the right
        // passphrase is still refused. This also shows that the successful open below is due to
        // the setting and not to some automatic detection.
        QCOMPARE(test::errorOf(makeDriver(shellFile, SQLiteCipher::sqlcipher, key)->connect()),
                 kBadKey);
        const Driver driver = makeDriver(shellFile, SQLiteCipher::sqlcipher, key, v3);
        QCOMPARE(test::errorOf(driver->connect()), QString());
        QCOMPARE(scalar(driver, QStringLiteral("SELECT body FROM notes")),
                 CellText(QStringLiteral("from the shell")));
        run(driver, QStringLiteral("INSERT INTO notes VALUES ('from the driver')"));
        // Closing ends the driver's use of the file before a second process opens it, so the shell
        // sees the inserted row in its finished state.
        test::wait(driver->close());

        // And the shell reads what the driver wrote, in a file the driver made as well.
        QCOMPARE(test::runSQLCipherShell(shellFile,
                                         QStringLiteral("PRAGMA key = 'shell pass';\n"
                                                        "SELECT body FROM notes;\n")),
                 std::optional<QString>(QStringLiteral("from the shell\nfrom the driver\n")));
        // The other direction: the driver makes the file from nothing with the version 3 settings,
        // and the shell reads it with the passphrase alone.
        const QString driverFile = makeEncrypted(SQLiteCipher::sqlcipher, key, v3);
        QCOMPARE(test::runSQLCipherShell(driverFile,
                                         QStringLiteral("PRAGMA key = 'shell pass';\n"
                                                        "SELECT secret FROM t;\n")),
                 std::optional<QString>(QStringLiteral("needle-in-the-file\n")));
    }

    // The create column separates a missing file from an empty one, as both have no content.
    // Neither counts as encrypted, since SQLite takes a file of zero bytes for an empty database.
    // The header row passes an explicit length of 16 so that the closing zero byte of the header
    // is kept, which makes a file of 116 bytes.
    void looksEncrypted_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("missing file") << QByteArray() << false << false;
        QTest::newRow("empty file") << QByteArray() << true << false;
        QTest::newRow("ten bytes of text") << QByteArray("plain text") << true << true;
        QByteArray random(16, '\0');
        // The fixed seed gives the same sixteen bytes in every run, so a failure can be repeated.
        // bounded(256) yields values from 0 to 255.
        QRandomGenerator generator(7);
        for (char &c : random)
            c = char(generator.bounded(256));
        QTest::newRow("random bytes") << random << true << true;
        // The header alone is not a readable database, so it needs a key to make sense.
        QTest::newRow("bare header")
            << QByteArray("SQLite format 3\0", 16) + QByteArray(100, 'x') << true << true;
    }

    void looksEncrypted()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(bool, encrypted);
        const QString path = newPath(QStringLiteral("probe"));
        // The QFile goes out of scope with this block, which flushes and closes it. The probe
        // below therefore sees the full content and not an empty file with the bytes still in a
        // buffer.
        if (create) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QCOMPARE(SQLiteConnection::looksEncrypted(path), encrypted);
    }

    void plainDatabasesDoNotLookEncrypted()
    {
        const QString path = newPath(QStringLiteral("plain"));
        QVERIFY(test::makeSQLiteFile(path, {QStringLiteral("CREATE TABLE t (x)")}));
        QVERIFY(SQLiteConnection::canOpenWithoutKey(path));
        QVERIFY(!SQLiteConnection::looksEncrypted(path));
        // The two probes are not opposites: a missing file cannot be opened without a key, yet it
        // does not look encrypted either. Callers must not derive one answer from the other.
        QVERIFY(!SQLiteConnection::canOpenWithoutKey(newPath(QStringLiteral("absent"))));
    }

    // Choosing a file only reads it: a plain file that another program holds in an exclusive
    // transaction is not taken for an encrypted one, and a file in WAL mode gets no -wal or
    // -shm file beside it.
    void probesLeaveTheFileAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("journalMode");
        QTest::addColumn<bool>("heldByAnotherProcess");
        QTest::newRow("held by another process")
            << QStringLiteral("held") << QStringLiteral("delete") << true;
        QTest::newRow("WAL mode") << QStringLiteral("wal") << QStringLiteral("wal") << false;
        QTest::newRow("WAL mode, held by another process")
            << QStringLiteral("wal held") << QStringLiteral("wal") << true;
        // Read as part of a URI, the question mark would start the options, the hash sign a
        // fragment, and %41 would stand for the letter A. The probe must still reach the file with
        // exactly this name.
        QTest::newRow("a name with URI characters and an accent")
            << QStringLiteral("caf\u00e9 ?b#c%41&immutable=0") << QStringLiteral("delete") << false;
    }

    void probesLeaveTheFileAlone()
    {
        QFETCH(QString, name);
        QFETCH(QString, journalMode);
        QFETCH(bool, heldByAnotherProcess);
        const QString path = newPath(name);
        // The journal mode is set before the table is created. WAL mode is recorded in the file
        // itself, so it still applies when the probes open the file later.
        QVERIFY(test::makeSQLiteFile(path,
                                     {QStringLiteral("PRAGMA journal_mode = ") + journalMode,
                                      QStringLiteral("CREATE TABLE t (x)")}));
        // Declared outside the if, so that the other process keeps its transaction open until the
        // probes have run and the file lists have been compared.
        test::SQLiteShellLock shell;
        if (heldByAnotherProcess) {
            // Where the environment declares its services required, a missing shell is a failure;
            // elsewhere the test is skipped.
            if (!test::SQLiteShellLock::shellAvailable()) {
                if (test::servicesRequired())
                    QFAIL("the sqlite3 shell is not installed");
                QSKIP("the sqlite3 shell is not installed");
            }
            QVERIFY(shell.hold(path, {QStringLiteral("INSERT INTO t VALUES (1)")},
                               QStringLiteral("BEGIN EXCLUSIVE")));
        }
        // The list is taken after the other process has begun its transaction, so a journal or log
        // of that process is already in it. Any difference afterwards comes from the probes.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
        QVERIFY(SQLiteConnection::canOpenWithoutKey(path));
        QVERIFY(!SQLiteConnection::looksEncrypted(path));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
        if (heldByAnotherProcess)
            QVERIFY(shell.commit());
    }

    void notADatabaseAsksForAKey()
    {
        const QString path = newPath(QStringLiteral("text"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is larger than the 16 bytes of the SQLite header but does not begin with it,
        // and SQLite cannot tell such content from an encrypted database. The driver reports the
        // likelier case and asks for a passphrase.
        file.write(QByteArray(4096, 'z'));
        file.close();
        QCOMPARE(test::errorOf(makeDriver(path)->connect()), kNoKey);
    }

    void aFolderIsNotADatabase_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-write") << false;
        QTest::newRow("read-only") << true;
    }

    // The folder is refused in both modes with the same message, which names the path with the
    // separators of the platform. Otherwise the user would see SQLite's general failure to open,
    // or be asked for a key.
    void aFolderIsNotADatabase()
    {
        QFETCH(bool, readOnly);
        const QString path = newPath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(path));
        const Driver driver = makeDriver(path, {}, {}, {}, readOnly);
        QCOMPARE(test::errorOf(driver->connect()),
                 QStringLiteral("SQLite: \u201c%1\u201d is a folder, not a database file.")
                     .arg(QDir::toNativeSeparators(path)));
        QVERIFY(!driver->isOpen());
    }

    void readOnlyOpensRefuseWrites()
    {
        const QString path = newPath();
        // The table is made before the driver exists, because a read-only connection could neither
        // create the file nor fill it.
        QVERIFY(test::makeSQLiteFile(
            path,
            {QStringLiteral("CREATE TABLE t (x)"), QStringLiteral("INSERT INTO t VALUES (1)")}));
        const Driver driver = makeDriver(path, {}, {}, {}, true);
        QVERIFY(test::wait(driver->connect()).has_value());
        QCOMPARE(scalar(driver, QStringLiteral("SELECT x FROM t")), CellText(QStringLiteral("1")));
        // Reading works, and the refusal comes with the writing statement, in SQLite's own words
        // behind the driver's prefix.
        QCOMPARE(test::errorOf(driver->execute(QStringLiteral("INSERT INTO t VALUES (2)"))),
                 QStringLiteral("SQLite: attempt to write a readonly database"));
    }

    void uriLikeNamesArePlainFiles()
    {
        // A relative name beginning "file:" must not be read as a URI with options.
        const QString previous = QDir::currentPath();
        // The name has to be relative to begin with "file:", so the test changes into the
        // temporary directory. The current directory belongs to the whole process, which is why it
        // is put back at the end for the tests that follow.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        const Driver driver = makeDriver(QStringLiteral("file:odd.db?mode=memory"));
        QCOMPARE(test::errorOf(driver->connect()), QString());
        run(driver, QStringLiteral("CREATE TABLE t (x)"));
        test::wait(driver->close());
        // Taken as a URI, mode=memory would give a database in memory and no file at all. A file
        // with the full name, question mark included, shows that the name was used literally.
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("file:odd.db?mode=memory"))));
        QDir::setCurrent(previous);
    }

    // --- statements ---

    void valuesAndColumns()
    {
        const Driver driver = makeDriver(newPath());
        test::wait(driver->connect());
        run(driver, QStringLiteral("CREATE TABLE t (a INTEGER, b, c VARCHAR(10))"));
        // The three values cover the cells that are easily confused: NULL, an empty text, and a
        // blob whose zero byte keeps it from being shown as text, so that it appears as 0x00ff.
        run(driver, QStringLiteral("INSERT INTO t VALUES (NULL, '', x'00ff')"));
        const QueryResult result = run(driver, QStringLiteral("SELECT a, b, c, 1 + 1, 2.5 FROM t"));
        // Declared types are named as the catalogue names them; the others by their values.
        const QList<QueryColumn> columns = {{"a", "INTEGER", "int4"},
                                            {"b", "", ""},
                                            {"c", "VARCHAR(10)", "varchar(10)"},
                                            {"1 + 1", "", "int8"},
                                            {"2.5", "", "float8"}};
        QCOMPARE(result.columns, columns);
        QCOMPARE(result.rows.count(), 1);
        const Row row = result.rows.row(0);
        QCOMPARE(row.value(0), CellText());
        // A CellText holding an empty string differs from one without a value. QString() equals an
        // empty string, so this compares the text, and the next line states that the cell is not
        // NULL.
        QCOMPARE(row.value(1), CellText(QString()));
        QVERIFY(row.value(1).has_value());
        QCOMPARE(row.value(2), CellText(QStringLiteral("0x00ff")));
        QCOMPARE(row.value(3), CellText(QStringLiteral("2")));
        QCOMPARE(row.value(4), CellText(QStringLiteral("2.5")));
        QCOMPARE(result.fullRowCount, 1);
        QVERIFY(!result.truncated);
        // The result carries the text of the statement exactly as it was given.
        QCOMPARE(result.sql, QStringLiteral("SELECT a, b, c, 1 + 1, 2.5 FROM t"));
        QVERIFY(result.durationMS >= 0);
    }

    void bindsFillPlaceholdersInOrder()
    {
        const Driver driver = makeDriver(newPath());
        test::wait(driver->connect());
        // Two values meet three placeholders. The quote in the first needs no escaping because it
        // is bound, the second is bound as NULL, and the third stays unbound, which SQLite also
        // reads as NULL, so typeof gives the text "null".
        const QueryResult result = run(driver, QStringLiteral("SELECT ?, ?, typeof(?)"),
                                       {QStringLiteral("it's"), std::nullopt});
        QCOMPARE(result.rows.row(0), (Row {QStringLiteral("it's"), {}, QStringLiteral("null")}));
        // Extra values are ignored.
        QCOMPARE(run(driver, QStringLiteral("SELECT ?"), {QStringLiteral("a"), QStringLiteral("b")})
                     .rows.row(0),
                 (Row {QStringLiteral("a")}));
    }

    // An empty error column means the text must succeed. Zero columns then stand for a text in
    // which no statement was found, which gives an empty result and not an error.
    void statementTexts_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("columns");
        QTest::newRow("empty") << QString() << QString() << 0;
        QTest::newRow("blanks") << QStringLiteral(" \n\t ") << QString() << 0;
        QTest::newRow("comments only")
            << QStringLiteral("-- nothing\n/* at all */ ;") << QString() << 0;
        QTest::newRow("trailing semicolon and comment")
            << QStringLiteral("SELECT 1, 2; -- done\n") << QString() << 2;
        QTest::newRow("leading empty statement") << QStringLiteral(";; SELECT 1") << QString() << 1;
        // The second statement is a DELETE so that it would leave a trace: had it run, the count
        // in statementTexts would be 0 and not 1. The refusal has to come before the first
        // statement is run.
        QTest::newRow("two statements")
            << QStringLiteral("SELECT 1; DELETE FROM t")
            << QStringLiteral(
                   "SQLite: the text holds more than one statement; run them one at a time.")
            << 0;
        QTest::newRow("syntax error")
            << QStringLiteral("SELEC 1") << QStringLiteral("SQLite: near \"SELEC\": syntax error")
            << 0;
        QTest::newRow("missing table") << QStringLiteral("SELECT * FROM nowhere")
                                       << QStringLiteral("SQLite: no such table: nowhere") << 0;
    }

    void statementTexts()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        QFETCH(int, columns);
        const Driver driver = makeDriver(newPath());
        test::wait(driver->connect());
        run(driver, QStringLiteral("CREATE TABLE t (x)"));
        // The single row is what the check after a refused text counts.
        run(driver, QStringLiteral("INSERT INTO t VALUES (1)"));
        if (!error.isEmpty()) {
            QCOMPARE(test::errorOf(driver->execute(sql)), error);
            // Nothing of a refused text ran.
            QCOMPARE(scalar(driver, QStringLiteral("SELECT count(*) FROM t")),
                     CellText(QStringLiteral("1")));
            return;
        }
        const QueryResult result = run(driver, sql);
        QCOMPARE(result.columns.size(), columns);
        // A text without a statement yields no columns and no rows, while the SELECTs in the table
        // yield one row each. No count of affected rows is expected in either case, because none
        // of them writes.
        QCOMPARE(result.rows.count(), columns ? 1 : 0);
        QCOMPARE(result.rowsAffected, std::nullopt);
        QCOMPARE(result.sql, sql);
    }

    // A result that matched no row names its columns as one that did, declared types and
    // all; a computed column's type is known only from values, so only its name is compared.
    void resultsWithoutRowsKeepTheirColumns_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("withRows");
        QTest::addColumn<QStringList>("names");
        const QStringList idName {QStringLiteral("id"), QStringLiteral("name")};
        QTest::newRow("where false") << QStringLiteral("SELECT id, name FROM full_t WHERE 0")
                                     << QStringLiteral("SELECT id, name FROM full_t") << idName;
        QTest::newRow("empty table") << QStringLiteral("SELECT * FROM empty_t")
                                     << QStringLiteral("SELECT * FROM full_t") << idName;
        // empty_t has no rows, so the inner join matches nothing, while the LEFT JOIN of the
        // reference query still returns the one row of full_t with a NULL for e.name. Both queries
        // list the same columns in the same order, which the comparison by index needs.
        QTest::newRow("join with computed columns")
            << QStringLiteral("SELECT f.id, e.name, f.id * 2 AS twice FROM full_t f "
                              "JOIN empty_t e ON e.id = f.id")
            << QStringLiteral("SELECT f.id, e.name, f.id * 2 AS twice FROM full_t f "
                              "LEFT JOIN empty_t e ON e.id = f.id")
            << QStringList {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("twice")};
    }

    void resultsWithoutRowsKeepTheirColumns()
    {
        QFETCH(QString, sql);
        QFETCH(QString, withRows);
        QFETCH(QStringList, names);
        const Driver driver = makeDriver(newPath());
        test::wait(driver->connect());
        run(driver, QStringLiteral("CREATE TABLE full_t (id INTEGER, name VARCHAR(20))"));
        run(driver, QStringLiteral("CREATE TABLE empty_t (id INTEGER, name VARCHAR(20))"));
        run(driver, QStringLiteral("INSERT INTO full_t VALUES (1, 'a')"));
        const QueryResult result = run(driver, sql);
        QCOMPARE(result.rows.count(), 0);
        QStringList seen;
        for (const QueryColumn &column : result.columns)
            seen.append(column.name);
        QCOMPARE(seen, names);
        QCOMPARE(result.rowsAffected, std::nullopt);
        const QueryResult reference = run(driver, withRows);
        // Without a row the reference would know no more about its columns than the result under
        // test, and the comparison would prove nothing.
        QVERIFY(reference.rows.count() > 0);
        for (qsizetype i = 0; i < result.columns.size(); ++i) {
            // An empty dataType marks a column without a declared type. Here that is twice, whose
            // type name can come only from a value, so it is left out. e.name is compared even
            // though its reference value is NULL, because its type is declared.
            if (!reference.columns[i].dataType.isEmpty())
                QCOMPARE(result.columns[i], reference.columns[i]);
        }
    }

    // SQLite's own change counter keeps the number from the last write, so a statement that writes
    // no rows has to report no count instead of that old one. The statements run in order on one
    // table and their numbers build on each other.
    void rowsAffectedOnlyForWrites()
    {
        const Driver driver = makeDriver(newPath());
        test::wait(driver->connect());
        QCOMPARE(run(driver, QStringLiteral("CREATE TABLE t (x INTEGER)")).rowsAffected,
                 std::nullopt);
        // The text begins with WITH and still writes: i runs from 1 to 7, so seven rows go in. A
        // rule that looked at the first word alone would miss it.
        QCOMPARE(run(driver,
                     QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i "
                                    "+ 1 FROM n WHERE i < 7) INSERT INTO t SELECT i FROM n"))
                     .rowsAffected,
                 std::optional<qint64>(7));
        // The values 1 to 5 match and become 10 to 50, while 6 and 7 stay as they are, which gives
        // a count of five.
        QCOMPARE(run(driver, QStringLiteral("UPDATE t SET x = x * 10 WHERE x <= 5")).rowsAffected,
                 std::optional<qint64>(5));
        // A query after a write reports no count of its own.
        QCOMPARE(run(driver, QStringLiteral("SELECT * FROM t")).rowsAffected, std::nullopt);
        // A write that matches no row reports 0, which is different from a statement that reports
        // no count.
        QCOMPARE(run(driver, QStringLiteral("UPDATE t SET x = 0 WHERE 0")).rowsAffected,
                 std::optional<qint64>(0));
        QCOMPARE(run(driver, QStringLiteral("CREATE INDEX t_x ON t (x)")).rowsAffected,
                 std::nullopt);
        // The row with 50 is the 5 that was multiplied by ten above. A DELETE with RETURNING gives
        // both a row and a count, so neither may shut out the other.
        const QueryResult returning
            = run(driver, QStringLiteral("DELETE FROM t WHERE x = 50 RETURNING x"));
        QCOMPARE(returning.rowsAffected, std::optional<qint64>(1));
        QCOMPARE(returning.rows.row(0), (Row {QStringLiteral("50")}));
        QCOMPARE(run(driver, QStringLiteral("DROP TABLE t")).rowsAffected, std::nullopt);
    }

    // The two rows stand on either side of the limit. A result of exactly ten rows must not be
    // called truncated, so reaching the cap is not enough to set the flag; there has to be an
    // eleventh row.
    void rowCapTruncates_data()
    {
        QTest::addColumn<int>("produced");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("one past the cap") << 11 << 10 << true;
        QTest::newRow("exactly the cap") << 10 << 10 << false;
    }

    void rowCapTruncates()
    {
        QFETCH(int, produced);
        QFETCH(int, kept);
        QFETCH(bool, truncated);
        SQLiteConnection::Limits limits;
        limits.rows.rowCap = 10;
        const Driver driver = makeDriver(newPath(), {}, {}, {}, false, limits);
        test::wait(driver->connect());
        const QueryResult result
            = run(driver,
                  QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < %1) SELECT i FROM n")
                      .arg(produced));
        QCOMPARE(result.rows.count(), kept);
        // fullRowCount follows the rows that were kept: with eleven produced and a cap of ten it
        // is 10, and truncated is what tells that there was more.
        QCOMPARE(result.fullRowCount, kept);
        QCOMPARE(result.truncated, truncated);
        // The last kept row has the number kept, which shows that the surplus was cut from the end
        // and not from the start.
        QCOMPARE(result.rows.row(kept - 1), (Row {QString::number(kept)}));
    }

    void largeResultsSpillToDisk()
    {
        SQLiteConnection::Limits limits;
        // A thousand rows against a threshold of one hundred, so most of the result lies beyond
        // the point where it moves to disk.
        limits.rows.spillRowThreshold = 100;
        const Driver driver = makeDriver(newPath(), {}, {}, {}, false, limits);
        test::wait(driver->connect());
        const QueryResult result
            = run(driver,
                  QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 1000) SELECT i, NULL, 'r' || i FROM n"));
        QVERIFY(result.rows.isSpilled());
        QCOMPARE(result.rows.count(), 1000);
        // The last row is read before the first, so the spilled rows must be reachable in any
        // order. The NULL in the middle has to come back without a value and not as an empty text.
        QCOMPARE(result.rows.row(999), (Row {QStringLiteral("1000"), {}, QStringLiteral("r1000")}));
        QCOMPARE(result.rows.row(0), (Row {QStringLiteral("1"), {}, QStringLiteral("r1")}));
    }

    void rowsOfAnEncryptedFileNeverSpillInTheClear()
    {
        const SQLiteKey key = SQLiteKey::passphrase(QStringLiteral("pw"));
        const QString path = makeEncrypted(SQLiteCipher::chacha20, key);
        SQLiteConnection::Limits limits;
        // With 500 rows and a threshold of ten the result has to spill. The join with the single
        // row of t repeats the secret in each of them, so a plain spill file would hold the text
        // many times over.
        limits.rows.spillRowThreshold = 10;
        const Driver driver
            = makeDriver(path, SQLiteCipher::chacha20, key, SQLiteCipherParams(), false, limits);
        test::wait(driver->connect());
        const QueryResult result
            = run(driver,
                  QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 500) SELECT i, secret FROM n, t"));
        // Checked before the search, because a result kept in memory would leave no file to look
        // at and the test would pass for the wrong reason.
        QVERIFY(result.rows.isSpilled());
        QCOMPARE(result.rows.row(499),
                 (Row {QStringLiteral("500"), QStringLiteral("needle-in-the-file")}));
        // The search covers hidden files and subfolders, and runs while the result is still in
        // scope. The count guards against an empty directory, in which the loop would check
        // nothing.
        int files = 0;
        QDirIterator it(AppPaths::cachesDirectory(), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("needle-in-the-file"), qPrintable(file.fileName()));
            ++files;
        }
        QVERIFY(files > 0);
    }

    void aLockedDatabaseFailsAfterTheBusyTimeout_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void aLockedDatabaseFailsAfterTheBusyTimeout()
    {
        QFETCH(bool, encrypted);
        const std::optional<SQLiteCipher> cipher
            = encrypted ? std::optional(SQLiteCipher::chacha20) : std::nullopt;
        const std::optional<SQLiteKey> key
            = encrypted ? std::optional(SQLiteKey::passphrase(QStringLiteral("pw"))) : std::nullopt;
        // makeEncrypted has already created t with one row. A plain path names no file yet, so the
        // holder creates the table there without a row, which explains the different counts
        // expected at the end.
        const QString path = encrypted ? makeEncrypted(*cipher, *key) : newPath();
        const Driver holder = makeDriver(path, cipher, key);
        test::wait(holder->connect());
        if (!encrypted)
            run(holder, QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, secret TEXT)"));
        // In the rollback journal mode an exclusive transaction keeps other connections from
        // reading too, so it blocks even the first read of an open.
        run(holder, QStringLiteral("BEGIN EXCLUSIVE"));
        SQLiteConnection::Limits impatient;
        // Zero means no waiting, so the error comes at once and the test need not sit through a
        // timeout.
        impatient.busyTimeoutMS = 0;
        const Driver other = makeDriver(path, cipher, key, {}, false, impatient);
        // The lock already stops the verification read of the open, which must not be taken
        // for a missing or wrong key.
        QCOMPARE(test::errorOf(other->connect()), QStringLiteral("SQLite: database is locked"));
        QVERIFY(!other->connection()->hasHandle());
        run(holder, QStringLiteral("COMMIT"));
        // The same driver connects again after the failure, so a locked file must not leave it in
        // a state that cannot be used.
        QVERIFY(test::wait(other->connect()).has_value());
        run(holder, QStringLiteral("BEGIN EXCLUSIVE"));
        // This time the connection is already open, which checks that a single statement reports
        // the lock in the same words as the open did.
        QCOMPARE(test::errorOf(other->execute(QStringLiteral("SELECT * FROM t"))),
                 QStringLiteral("SQLite: database is locked"));
        run(holder, QStringLiteral("ROLLBACK"));
        QCOMPARE(run(other, QStringLiteral("SELECT count(*) FROM t")).rows.row(0),
                 (Row {encrypted ? QStringLiteral("1") : QStringLiteral("0")}));
    }

    // A statement waiting for another process's write lock goes on once the lock is free,
    // and a cancel, or the connection going away, ends the wait at once rather than when it
    // runs out.
    void aWaitForAnotherProcesssLock_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the other process commits") << QStringLiteral("commit");
        QTest::newRow("cancel by the reported id") << QStringLiteral("cancel");
        QTest::newRow("the owner's token") << QStringLiteral("token");
        QTest::newRow("the connection is destroyed") << QStringLiteral("destroy");
    }

    void aWaitForAnotherProcesssLock()
    {
        QFETCH(QString, ending);
        if (!test::SQLiteShellLock::shellAvailable()) {
            if (test::servicesRequired())
                QFAIL("the sqlite3 shell is not installed");
            QSKIP("the sqlite3 shell is not installed");
        }
        const QString path = newPath();
        QVERIFY(test::makeSQLiteFile(path, {QStringLiteral("CREATE TABLE t (x)")}));
        // Long enough that a wait which only ends by running out fails the test.
        SQLiteConnection::Limits patient;
        patient.busyTimeoutMS = 60000;
        const QString insert = QStringLiteral("INSERT INTO t VALUES ('ours')");
        test::SQLiteShellLock shell;

        // This case uses a SQLiteConnection directly, because the test has to decide the moment at
        // which it is destroyed.
        if (ending == QLatin1String("destroy")) {
            auto connection = std::make_unique<SQLiteConnection>(patient);
            test::wait(connection->open(path, false, {}, {}, {}));
            QVERIFY(shell.hold(path, {QStringLiteral("INSERT INTO t VALUES ('theirs')")}));
            auto task = connection->run(insert, {});
            // Lets the event loop run so that the INSERT starts and is waiting for the lock when
            // the connection goes away.
            QTest::qWait(300);
            QElapsedTimer destroying;
            destroying.start();
            // Destroying the connection has to break off the wait. The timeout is 60000 ms and the
            // bound half of it, so a destructor that sat the wait out would exceed 30000 ms and
            // fail.
            connection.reset();
            QVERIFY2(destroying.elapsed() < patient.busyTimeoutMS / 2,
                     qPrintable(QString::number(destroying.elapsed())));
            // The task outlives its connection and must still finish with the cancelled text. A
            // task left hanging would block its caller for good.
            QCOMPARE(test::errorOf(std::move(task)), kCancelled);
            QVERIFY(shell.commit());
            return;
        }

        const Driver driver = makeDriver(path, {}, {}, {}, false, patient);
        test::wait(driver->connect());
        QVERIFY(shell.hold(path, {QStringLiteral("INSERT INTO t VALUES ('theirs')")}));
        // The callback writes to this variable through a reference, so it must outlive the task.
        // It stays 0 until the statement has reported its id, which the cancel case checks before
        // using it.
        qint32 reported = 0;
        CancellationToken token;
        auto task = driver->execute(
            insert, {}, [&](qint32 id) { reported = id; }, token);
        // The statement is on the queue and waiting by then.
        QTest::qWait(300);
        // Once the other process commits, the waiting INSERT goes on by itself and counts its one
        // row. The other row was written first, hence the order theirs, ours.
        if (ending == QLatin1String("commit")) {
            QVERIFY(shell.commit());
            QCOMPARE(test::wait(std::move(task)).rowsAffected, std::optional<qint64>(1));
            QCOMPARE(scalar(driver, QStringLiteral("SELECT group_concat(x, ',') FROM t")),
                     CellText(QStringLiteral("theirs,ours")));
            return;
        }
        QElapsedTimer cancelling;
        cancelling.start();
        if (ending == QLatin1String("cancel")) {
            QVERIFY(reported != 0);
            test::wait(driver->cancel(reported));
        } else {
            token.cancel();
        }
        QCOMPARE(test::errorOf(std::move(task)), kCancelled);
        QVERIFY2(cancelling.elapsed() < patient.busyTimeoutMS / 2,
                 qPrintable(QString::number(cancelling.elapsed())));
        // The other process still held its transaction during the cancel. It commits here, so that
        // its row is in the file for the read that follows.
        QVERIFY(shell.commit());
        // Nothing of the cancelled statement reached the file; the connection goes on.
        QCOMPARE(scalar(driver, QStringLiteral("SELECT group_concat(x, ',') FROM t")),
                 CellText(QStringLiteral("theirs")));
    }

    // A file moved away, deleted or replaced by another while it is open is no longer the
    // database at its path: nothing more is read or committed through the old handle, which in
    // WAL mode would report success for writes the file never gets and leave a log that
    // damages the file now at the path.
    void aFileMovedWhileOpenIsLeftAlone_data()
    {
        QTest::addColumn<QString>("journalMode");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("encrypted");
        // Two journal modes times three changes make six plain rows, named like "wal, deleted",
        // and one encrypted row follows them.
        for (const QString &mode : {QStringLiteral("delete"), QStringLiteral("wal")}) {
            for (const QString &change :
                 {QStringLiteral("renamed"), QStringLiteral("deleted"), QStringLiteral("replaced")})
                QTest::addRow("%s, %s", qPrintable(mode), qPrintable(change))
                    << mode << change << false;
        }
        QTest::newRow("wal, replaced, encrypted")
            << QStringLiteral("wal") << QStringLiteral("replaced") << true;
    }

    void aFileMovedWhileOpenIsLeftAlone()
    {
        QFETCH(QString, journalMode);
        QFETCH(QString, change);
        QFETCH(bool, encrypted);
        const std::optional<SQLiteCipher> cipher
            = encrypted ? std::optional(SQLiteCipher::chacha20) : std::nullopt;
        const std::optional<SQLiteKey> key
            = encrypted ? std::optional(SQLiteKey::passphrase(QStringLiteral("pw"))) : std::nullopt;
        // The journal mode is set before the first table is written. Closing matters as well: in
        // WAL mode the last connection to close moves the log into the main file and removes it,
        // so the later rename takes along what was committed.
        const auto build = [&](const QString &path, const QString &table, const QString &value) {
            const Driver maker = makeDriver(path, cipher, key);
            test::wait(maker->connect());
            run(maker, QStringLiteral("PRAGMA journal_mode = ") + journalMode);
            run(maker, QStringLiteral("CREATE TABLE %1 (v)").arg(table));
            run(maker, QStringLiteral("INSERT INTO %1 VALUES ('%2')").arg(table, value));
            test::wait(maker->close());
        };
        // The two files have different tables, t and u, so a read at the end shows which of them
        // it has reached.
        const QString path = newPath();
        build(path, QStringLiteral("t"), QStringLiteral("before"));
        const QString other = newPath(QStringLiteral("other"));
        build(other, QStringLiteral("u"), QStringLiteral("theirs"));

        const Driver driver = makeDriver(path, cipher, key);
        test::wait(driver->connect());
        // The transaction is open with a row pending before the file is touched, because the
        // question is what its COMMIT does afterwards.
        run(driver, QStringLiteral("BEGIN"));
        run(driver, QStringLiteral("INSERT INTO t VALUES ('in the transaction')"));
        // std::rename takes encoded bytes and can replace an existing file on POSIX systems, which
        // the replaced case needs; QFile::rename refuses to overwrite its target.
        const QByteArray name = QFile::encodeName(path);
        const QString movedTo = path + QStringLiteral(".moved");
        if (change == QLatin1String("renamed"))
            QVERIFY(std::rename(name.constData(), QFile::encodeName(movedTo).constData()) == 0);
        else if (change == QLatin1String("deleted"))
            QVERIFY(QFile::remove(path));
        else
            QVERIFY(std::rename(QFile::encodeName(other).constData(), name.constData()) == 0);

        // The directory is resolved through its links and the file name is added afterwards,
        // because the canonical path of a file that no longer exists would be empty, as in the
        // deleted case.
        const QString refused
            = QStringLiteral("SQLite: The database file \u201c%1\u201d was moved, replaced or "
                             "deleted after it was opened; disconnect and connect again to open "
                             "the file now at that path.")
                  .arg(QDir(m_dir.path()).canonicalPath() + QLatin1Char('/')
                       + QFileInfo(path).fileName());
        // The first statement after the change finds the transaction still open, so its message
        // also says that it was rolled back. The two after it find no transaction and get the
        // plain refusal, which makes the order of these three checks significant.
        QCOMPARE(test::errorOf(driver->execute(QStringLiteral("COMMIT"))),
                 refused + QStringLiteral(" The open transaction was rolled back."));
        QCOMPARE(test::errorOf(driver->execute(QStringLiteral("INSERT INTO t VALUES ('after')"))),
                 refused);
        QCOMPARE(test::errorOf(driver->execute(QStringLiteral("SELECT count(*) FROM t"))), refused);
        test::wait(driver->close());

        // With the file gone there is nothing to read back; it remains to be shown that neither
        // the refused statements nor the close created it again.
        if (change == QLatin1String("deleted")) {
            QVERIFY(!QFile::exists(path));
            return;
        }
        // The file that now has the name, or the one that was renamed, holds what was
        // committed to it and nothing of the refused transaction.
        const Driver reader
            = makeDriver(change == QLatin1String("renamed") ? movedTo : path, cipher, key);
        test::wait(reader->connect());
        QCOMPARE(scalar(reader, QStringLiteral("PRAGMA integrity_check")),
                 CellText(QStringLiteral("ok")));
        // The renamed file is the one built with t and must hold just the committed value. In the
        // replaced case the path now belongs to the other file with its table u.
        const QString table
            = change == QLatin1String("renamed") ? QStringLiteral("t") : QStringLiteral("u");
        QCOMPARE(scalar(reader, QStringLiteral("SELECT group_concat(v, ',') FROM ") + table),
                 CellText(change == QLatin1String("renamed") ? QStringLiteral("before")
                                                             : QStringLiteral("theirs")));
        // Connecting again reaches the file at the path.
        if (change == QLatin1String("replaced")) {
            // The driver was closed above, so this is a new open of the same path, and it must
            // find the new file and not remember the old one.
            test::wait(driver->connect());
            QCOMPARE(scalar(driver, QStringLiteral("SELECT v FROM u")),
                     CellText(QStringLiteral("theirs")));
        }
    }

    // A program that stopped in the middle of a write leaves a journal that only a read-write
    // connection can roll back: a read-only open says so instead of asking for a passphrase,
    // and once a read-write connection has rolled it back the file reads as before.
    void aFileLeftHalfWrittenByACrash()
    {
        if (!test::SQLiteShellLock::shellAvailable()) {
            if (test::servicesRequired())
                QFAIL("the sqlite3 shell is not installed");
            QSKIP("the sqlite3 shell is not installed");
        }
        const QString path = newPath();
        QVERIFY(test::makeSQLiteFile(
            path,
            {QStringLiteral("CREATE TABLE t (x)"),
             QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                            "WHERE i < 20000) INSERT INTO t SELECT printf('row %08d of "
                            "the table, padded', i) FROM c")}));
        // A small cache makes the shell write changed pages into the file before it commits.
        const QString marker = m_dir.filePath(QStringLiteral("updated"));
        test::SQLiteShellLock shell;
        QVERIFY(shell.hold(path,
                           {QStringLiteral("UPDATE t SET x = 'changed ' || x"),
                            QStringLiteral(".system touch '%1'").arg(marker)},
                           QStringLiteral("PRAGMA cache_size = 10; BEGIN IMMEDIATE")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 60000);
        // The other process ends without commit or rollback, so its journal stays beside the
        // database. The next line makes sure of that, since without a journal the read-only open
        // would simply succeed.
        shell.crash();
        QVERIFY(QFile::exists(path + QStringLiteral("-journal")));

        const Driver readOnly = makeDriver(path, {}, {}, {}, true);
        QCOMPARE(test::errorOf(readOnly->connect()),
                 QStringLiteral("SQLite: A program stopped in the middle of writing this file; "
                                "connect once without Read-only so that its unfinished changes "
                                "are rolled back."));
        // Opening read-write lets SQLite play the journal back. No row may begin with "changed"
        // afterwards, although the UPDATE had touched all 20000 of them.
        const Driver readWrite = makeDriver(path);
        test::wait(readWrite->connect());
        QCOMPARE(
            scalar(readWrite, QStringLiteral("SELECT count(*) FROM t WHERE x LIKE 'changed%'")),
            CellText(QStringLiteral("0")));
        test::wait(readWrite->close());
        // The read-only driver that was refused before now connects to the repaired file, so the
        // earlier failure did not stick to it.
        test::wait(readOnly->connect());
        QCOMPARE(scalar(readOnly, QStringLiteral("PRAGMA integrity_check")),
                 CellText(QStringLiteral("ok")));
    }

    // --- the driver ---

    void driverStatesAndErrors()
    {
        const Driver empty = makeDriver(QString());
        QCOMPARE(test::errorOf(empty->connect()), QStringLiteral("No database file selected."));
        QVERIFY(!empty->isOpen());

        const Driver driver = makeDriver(newPath());
        // A cancel before the first connect has to return without an error. The same is asked
        // further down after the close, with an id that was once in use.
        test::wait(driver->cancel(0));
        int reported = 0;
        // errorOf gives only the text, so this coroutine catches the error itself to look at its
        // kind, and gives -1 if nothing was thrown. The lambda holds its captures by reference and
        // must stay alive until waitFor returns, which the named variable ensures.
        auto kindOf = [&]() -> QCoro::Task<int> {
            try {
                co_await driver->execute(QStringLiteral("SELECT 1"), {},
                                         [&](qint32 id) { reported = id; });
            } catch (const QueryRunError &error) {
                co_return int(error.kind());
            }
            co_return -1;
        };
        QCOMPARE(QCoro::waitFor(kindOf()), int(QueryRunError::Kind::notConnected));
        QCOMPARE(reported, 0);

        QVERIFY(test::wait(driver->connect()).has_value());
        QCOMPARE(test::wait(driver->execute(QStringLiteral("SELECT 1"), {},
                                            [&](qint32 id) { reported = id; }))
                     .rows.count(),
                 1);
        // The first statement on the new connection reports id 1. The refused one before it
        // reported none, so 0 can serve throughout these tests as the sign that no id has arrived.
        QCOMPARE(reported, 1);

        test::wait(driver->close());
        QVERIFY(!driver->isOpen());
        QVERIFY(!driver->connection()->hasHandle());
        // Closing a second time must do nothing and must not fail.
        test::wait(driver->close());
        test::wait(driver->cancel(1));
        QCOMPARE(test::errorOf(driver->execute(QStringLiteral("SELECT 1"))),
                 QStringLiteral("Not connected."));
    }

    void failedOpenCanBeRetried()
    {
        const SQLiteKey key = SQLiteKey::passphrase(QStringLiteral("pw"));
        const QString path = makeEncrypted(SQLiteCipher::chacha20, key);
        // Works on the connection without the driver around it, so the handle and the retry are
        // checked one level below.
        SQLiteConnection connection;
        QCOMPARE(test::errorOf(connection.open(path, false, SQLiteCipher::chacha20,
                                               SQLiteKey::passphrase(QStringLiteral("nope")), {})),
                 kBadKey);
        QVERIFY(!connection.hasHandle());
        QCOMPARE(test::errorOf(connection.run(QStringLiteral("SELECT 1"), {})),
                 QStringLiteral("Not connected."));
        QCOMPARE(test::wait(connection.open(path, false, SQLiteCipher::chacha20, key, {})),
                 libraryVersion());
        QCOMPARE(
            test::wait(connection.run(QStringLiteral("SELECT count(*) FROM t"), {})).rows.row(0),
            (Row {QStringLiteral("1")}));
    }

    void cancelInterruptsALongQuery()
    {
        const Driver driver = makeDriver(newPath());
        test::wait(driver->connect());
        // The session's road: cancel by the backend id the statement reported.
        qint32 reported = 0;
        // The id is not known until the statement reports it, and a cancel can come before the
        // query is really running. The timer therefore tries again every 20 ms. It fires from the
        // event loop that runs while errorOf waits, and is stopped afterwards so that it does not
        // go on sending an old id.
        QTimer repeat;
        QObject::connect(&repeat, &QTimer::timeout, [&] {
            if (reported)
                test::wait(driver->cancel(reported));
        });
        repeat.start(20);
        QCOMPARE(test::errorOf(driver->execute(kLongQuery, {}, [&](qint32 id) { reported = id; })),
                 kCancelled);
        repeat.stop();

        // The owner's road: a tripped token, even before the statement starts.
        CancellationToken token;
        auto task = driver->execute(kLongQuery, {}, {}, token);
        token.cancel();
        QCOMPARE(test::errorOf(std::move(task)), kCancelled);

        // The connection stays usable.
        QCOMPARE(scalar(driver, QStringLiteral("SELECT 42")), CellText(QStringLiteral("42")));
    }

    // A cancel stops only the statement that reported its id: a read on the reader, or the
    // statement after it on the same handle, goes on to its end.
    void cancelStopsOnlyItsOwnStatement_data()
    {
        QTest::addColumn<bool>("cancelledReads");
        QTest::addColumn<bool>("finishedReads");
        QTest::newRow("card on the main handle, read on the reader") << false << true;
        QTest::newRow("read on the reader, statement on the main handle") << true << false;
        QTest::newRow("two on the main handle") << false << false;
    }
    void cancelStopsOnlyItsOwnStatement()
    {
        QFETCH(bool, cancelledReads);
        QFETCH(bool, finishedReads);
        const Driver driver = makeDriver(newPath());
        test::wait(driver->connect());
        // This query ends by itself and counts 300000 rows, long enough to overlap with the cancel
        // and with a result that shows it was not cut short.
        const QString finite
            = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT "
                             "x + 1 FROM c WHERE x < 300000) SELECT count(*) FROM c");
        qint32 cancelledID = 0;
        qint32 finishedID = 0;
        // Starts a statement on the reader or on the main handle and stores its id in a variable
        // of its own. The ids are captured by reference, so they are declared before the tasks and
        // outlive them.
        const auto start = [&](const QString &sql, bool reads, qint32 &id) {
            const BackendIDCallback report = [&id](qint32 reported) {
                id = reported;
            };
            return reads ? driver->executeReadOnly(sql, report, {})
                         : driver->execute(sql, {}, report);
        };
        auto cancelled = start(kLongQuery, cancelledReads, cancelledID);
        auto finished = start(finite, finishedReads, finishedID);
        // Waits for both ids before cancelling. In the last data row the second statement is still
        // queued behind the endless one, so its id has to be reported before it gets its turn on
        // the handle.
        QTRY_VERIFY(cancelledID != 0 && finishedID != 0);
        QVERIFY(cancelledID != finishedID);
        test::wait(driver->cancel(cancelledID));
        QCOMPARE(test::errorOf(std::move(cancelled)), kCancelled);
        QCOMPARE(test::wait(std::move(finished)).rows.row(0), (Row {QStringLiteral("300000")}));
        // An id whose statement has ended stops nothing.
        test::wait(driver->cancel(finishedID));
        QCOMPARE(scalar(driver, QStringLiteral("SELECT 42")), CellText(QStringLiteral("42")));
    }

    void leadingByteOrderMarkIsKept_data()
    {
        QTest::addColumn<bool>("spilled");
        QTest::newRow("in memory") << false;
        QTest::newRow("spilled") << true;
    }

    void leadingByteOrderMarkIsKept()
    {
        QFETCH(bool, spilled);
        // A threshold of zero sends even a single row to disk, so the same row is read back once
        // from memory and once from the spill file.
        SQLiteConnection::Limits limits;
        if (spilled)
            limits.rows.spillRowThreshold = 0;
        const Driver driver = makeDriver(newPath(), {}, {}, {}, false, limits);
        test::wait(driver->connect());
        const QString bom(QChar(0xFEFF));
        // One arg call fills all three markers, so the mark stands at the start of a cell, at the
        // start of a column name and alone in a cell. A decoder that takes it for an encoding sign
        // would drop it, and the cell holding nothing else would come back empty.
        const QueryResult result
            = run(driver, QStringLiteral("SELECT '%1a' AS \"%1v\", '%1' AS w, 'a' AS a").arg(bom));
        QCOMPARE(result.rows.isSpilled(), spilled);
        QCOMPARE(result.columns[0].name, bom + QStringLiteral("v"));
        QCOMPARE(result.rows.row(0), Row({bom + QStringLiteral("a"), bom, QStringLiteral("a")}));
    }

    void transactions_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("value");
        // The cases come from a shared fixture, which is given SQLite's way to begin a transaction
        // and a statement that fails because its table does not exist.
        for (const auto &c : test::transactionCases(QStringLiteral("BEGIN"),
                                                    QStringLiteral("SELECT * FROM no_such_table")))
            QTest::newRow(c.name) << c.steps << c.value;
    }

    void transactions()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, value);
        const QString path = newPath();
        const Driver driver = makeDriver(path);
        test::wait(driver->connect());
        run(driver, QStringLiteral("CREATE TABLE t (v text)"));
        run(driver, QStringLiteral("INSERT INTO t VALUES ('old')"));
        QCOMPARE(test::runTransactionSteps(*driver, steps, QStringLiteral("t")), QString());
        // A second connection reads the outcome because it sees only what was committed. The first
        // would also see changes of its own that are still pending.
        const Driver reader = makeDriver(path);
        test::wait(reader->connect());
        QCOMPARE(scalar(reader, QStringLiteral("SELECT v FROM t")), CellText(value));
    }

    void cancelInsideATransactionKeepsIt()
    {
        const Driver driver = makeDriver(newPath());
        test::wait(driver->connect());
        run(driver, QStringLiteral("CREATE TABLE t (v text)"));
        run(driver, QStringLiteral("INSERT INTO t VALUES ('old')"));
        run(driver, QStringLiteral("BEGIN"));
        // The change is left uncommitted, so reading "new" after the cancel shows that the
        // transaction is still open. The ROLLBACK then brings back "old", which shows that the
        // cancel did not commit it either.
        run(driver, QStringLiteral("UPDATE t SET v = 'new'"));
        qint32 reported = 0;
        QTimer repeat;
        QObject::connect(&repeat, &QTimer::timeout, [&] {
            if (reported)
                test::wait(driver->cancel(reported));
        });
        repeat.start(20);
        QCOMPARE(test::errorOf(driver->execute(kLongQuery, {}, [&](qint32 id) { reported = id; })),
                 kCancelled);
        repeat.stop();
        QCOMPARE(scalar(driver, QStringLiteral("SELECT v FROM t")),
                 CellText(QStringLiteral("new")));
        run(driver, QStringLiteral("ROLLBACK"));
        QCOMPARE(scalar(driver, QStringLiteral("SELECT v FROM t")),
                 CellText(QStringLiteral("old")));
    }

    void closingWhileAQueryRunsIsSafe()
    {
        const Driver driver = makeDriver(newPath());
        test::wait(driver->connect());
        CancellationToken token;
        auto running = driver->execute(kLongQuery, {}, {}, token);
        // The close is asked for while the endless query still runs, and its task is awaited only
        // after the query has ended. Waiting for it first could block, because the handle is still
        // in use.
        auto closing = driver->close();
        // Cancels racing with the close never reach a closed handle.
        for (int i = 0; i < 50; ++i)
            test::wait(driver->cancel(1));
        // The token makes sure the endless query stops, whether or not one of the cancels before
        // it took effect.
        token.cancel();
        QCOMPARE(test::errorOf(std::move(running)), kCancelled);
        test::wait(std::move(closing));
        QVERIFY(!driver->connection()->hasHandle());
        test::wait(driver->cancel(1));
    }

    void separateConnectionsRunInParallel()
    {
        // Two drivers on two files. If they shared one queue, the short query would wait behind an
        // endless one and the test would hang.
        const Driver slow = makeDriver(newPath());
        const Driver quick = makeDriver(newPath());
        test::wait(slow->connect());
        test::wait(quick->connect());
        CancellationToken token;
        auto running = slow->execute(kLongQuery, {}, {}, token);
        // Answers while the other connection's queue is busy.
        QCOMPARE(scalar(quick, QStringLiteral("SELECT 'free'")), CellText(QStringLiteral("free")));
        token.cancel();
        QCOMPARE(test::errorOf(std::move(running)), kCancelled);
    }

    void dialectValues()
    {
        // The dialect is available without a connection, so no file is opened here.
        const SQLDialectPtr dialect = makeDriver(newPath())->dialect();
        QCOMPARE(dialect->engine(), DatabaseEngine::sqlite);
        QCOMPARE(dialect->quoteIdentifier(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
        // The schema name is dropped: with main or with none, the result is just the quoted table.
        QCOMPARE(dialect->qualifiedName(QStringLiteral("main"), QStringLiteral("users")),
                 QStringLiteral("\"users\""));
        QCOMPARE(dialect->qualifiedName(std::nullopt, QStringLiteral("users")),
                 QStringLiteral("\"users\""));
        // The placeholder is the same for any position, so the values have to be passed in the
        // order in which the marks appear in the text.
        QCOMPARE(dialect->bindPlaceholder(1), QStringLiteral("?"));
        QCOMPARE(dialect->bindPlaceholder(10), QStringLiteral("?"));
        QCOMPARE(dialect->castToText(QStringLiteral("rowid")),
                 QStringLiteral("CAST(rowid AS TEXT)"));
        QCOMPARE(dialect->likeOperator(true), QStringLiteral("LIKE"));
        QCOMPARE(dialect->likeOperator(false), QStringLiteral("LIKE"));
        QCOMPARE(dialect->notEqualOperator(), QStringLiteral("<>"));
        QCOMPARE(dialect->rowIdentityColumn(), std::optional<QString>(QStringLiteral("rowid")));
        // The row id is selected as text and turned back into an integer in the predicate below,
        // so it can travel through cells and binds like any other value.
        QCOMPARE(dialect->rowIdentitySelectExpr(),
                 std::optional<QString>(QStringLiteral("CAST(rowid AS TEXT)")));
        QCOMPARE(dialect->rowIdentityPredicate(QStringLiteral("?")),
                 QStringLiteral("rowid = CAST(? AS INTEGER)"));
        QCOMPARE(dialect->castSuffix(QStringLiteral("int")), std::nullopt);
        QVERIFY(dialect->supportsReturning());
        QCOMPARE(dialect->emptyRowInsertClause(), QStringLiteral("DEFAULT VALUES"));
        QCOMPARE(dialect->currentTimestampExpr(), QStringLiteral("CURRENT_TIMESTAMP"));
        QCOMPARE(dialect->booleanLiteral(true), QStringLiteral("1"));
        QCOMPARE(dialect->booleanLiteral(false), QStringLiteral("0"));
        QCOMPARE(dialect->nullsOrdering(true),
                 std::optional<QString>(QStringLiteral("NULLS FIRST")));
        QCOMPARE(dialect->nullsOrdering(false),
                 std::optional<QString>(QStringLiteral("NULLS LAST")));
        QCOMPARE(dialect->limitOffsetClause(50, 100), QStringLiteral("LIMIT 50 OFFSET 100"));
        QCOMPARE(dialect->identifierQuoteOpen(), QChar(u'"'));
        QCOMPARE(dialect->identifierQuoteClose(), QChar(u'"'));
        QVERIFY(!dialect->foldsUnquotedIdentifiers());
        // The sizes are fixed here on purpose of comparison, so adding or removing a word in the
        // dialect makes this test fail until the number is changed too.
        QCOMPARE(dialect->reservedWords().size(), 147);
        QVERIFY(dialect->reservedWords().contains(QStringLiteral("WITHOUT")));
        QVERIFY(dialect->reservedWords().contains(QStringLiteral("RETURNING")));
        QCOMPARE(dialect->builtinFunctions().size(), 43);
        QCOMPARE(dialect->builtinFunctions().first(), QStringLiteral("length"));
        QCOMPARE(dialect->builtinFunctions().last(), QStringLiteral("dense_rank"));
        // Every reserved word is a keyword of the engine itself.
        for (const QString &word : dialect->reservedWords()) {
            const QByteArray utf8 = word.toUtf8();
            // Asks the linked library itself, so a word it does not know as a keyword fails here
            // and is printed as the message.
            QVERIFY2(sqlite3_keyword_check(utf8.constData(), int(utf8.size())), utf8.constData());
        }
    }

    // --- cipher pragmas ---

    void pragmasFollowTheScheme_data()
    {
        QTest::addColumn<SQLiteCipher>("cipher");
        QTest::addColumn<std::optional<qint64>>("compatibility");
        QTest::addColumn<std::optional<bool>>("legacy");
        QTest::addColumn<std::optional<qint64>>("kdfIter");
        QTest::addColumn<QStringList>("expected");
        const std::optional<qint64> none;
        const std::optional<bool> noFlag;
        QTest::newRow("sqlcipher bare") << SQLiteCipher::sqlcipher << none << noFlag << none
                                        << QStringList {"PRAGMA legacy = 4"};
        QTest::newRow("sqlcipher 3 with kdf, legacy flag ignored")
            << SQLiteCipher::sqlcipher << std::optional<qint64>(3) << std::optional<bool>(true)
            << std::optional<qint64>(64000)
            << QStringList {"PRAGMA legacy = 3", "PRAGMA kdf_iter = 64000"};
        QTest::newRow("chacha20 bare")
            << SQLiteCipher::chacha20 << none << noFlag << none << QStringList {};
        QTest::newRow("chacha20 legacy off")
            << SQLiteCipher::chacha20 << none << std::optional<bool>(false) << none
            << QStringList {"PRAGMA legacy = 0"};
        // The negative count is passed on unchanged, because the function builds texts and does
        // not judge their numbers.
        QTest::newRow("aes256cbc legacy on, negative kdf")
            << SQLiteCipher::aes256cbc << none << std::optional<bool>(true)
            << std::optional<qint64>(-5)
            << QStringList {"PRAGMA legacy = 1", "PRAGMA kdf_iter = -5"};
        QTest::newRow("rc4 ignores compatibility")
            << SQLiteCipher::rc4 << std::optional<qint64>(2) << noFlag << none << QStringList {};
    }

    void pragmasFollowTheScheme()
    {
        QFETCH(SQLiteCipher, cipher);
        QFETCH(std::optional<qint64>, compatibility);
        QFETCH(std::optional<bool>, legacy);
        QFETCH(std::optional<qint64>, kdfIter);
        QFETCH(QStringList, expected);
        SQLiteCipherParams params;
        params.sqlcipherCompatibility = compatibility;
        params.legacy = legacy;
        params.kdfIter = kdfIter;
        QCOMPARE(sqliteCipherPragmas(cipher, params), expected);
    }

    // --- cell texts ---

    void cellTexts_data()
    {
        QTest::addColumn<int>("storageClass");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("integer") << SQLITE_INTEGER << QByteArray("-42") << QByteArray("-42");
        QTest::newRow("real") << SQLITE_FLOAT << QByteArray("1.5") << QByteArray("1.5");
        QTest::newRow("text") << SQLITE_TEXT << QByteArray("h\xc3\xa9") << QByteArray("h\xc3\xa9");
        // The explicit length keeps the zero byte in the test data; without it the array would end
        // after the first letter.
        QTest::newRow("text with zero byte kept whole")
            << SQLITE_TEXT << QByteArray("a\0b", 3) << QByteArray("a\0b", 3);
        // A byte 0xff cannot occur in UTF-8, so it is replaced by the three bytes EF BF BD, the
        // encoding of U+FFFD.
        QTest::newRow("ill-formed text")
            << SQLITE_TEXT << QByteArray("a\xff") << QByteArray("a\xef\xbf\xbd");
        QTest::newRow("empty text") << SQLITE_TEXT << QByteArray("") << QByteArray("");
        QTest::newRow("blob that is text") << SQLITE_BLOB << QByteArray("abc") << QByteArray("abc");
        // A zero byte or ill-formed UTF-8 turns the whole blob into hex: 61 62 00 ff here, and 89
        // 50 4e 47 in the next row. Its readable part is not shown separately.
        QTest::newRow("blob with zero byte")
            << SQLITE_BLOB << QByteArray("ab\0\xff", 4) << QByteArray("0x616200ff");
        QTest::newRow("binary blob")
            << SQLITE_BLOB << QByteArray("\x89PNG") << QByteArray("0x89504e47");
        QTest::newRow("empty blob") << SQLITE_BLOB << QByteArray() << QByteArray("");
    }

    void cellTexts()
    {
        QFETCH(int, storageClass);
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, expected);
        // The buffer is declared outside the call, so a text that is built in it remains valid for
        // the comparison.
        QByteArray scratch;
        // A null array is passed as a null pointer with length 0, which is how SQLite itself hands
        // over an empty blob. The result must still be an empty text and not the absence of one.
        const CellBytes text = sqliteCellText(
            storageClass, raw.isNull() ? nullptr : raw.constData(), int(raw.size()), scratch);
        QVERIFY(text.has_value());
        QCOMPARE(text->toByteArray(), expected);
    }

    void nullCellHasNoText()
    {
        QByteArray scratch;
        QVERIFY(!sqliteCellText(SQLITE_NULL, nullptr, 0, scratch).has_value());
        // The storage class decides and not the bytes: SQLITE_NULL gives no text even when a
        // pointer and a length are passed along.
        QVERIFY(!sqliteCellText(SQLITE_NULL, "x", 1, scratch).has_value());
        // The helper gives lower-case digits without a prefix, so the 0x seen in the cell texts is
        // added elsewhere.
        QCOMPARE(hexString(QByteArray("\x00\xff", 2)), QByteArray("00ff"));
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the generated moc
// code has to be included here, after the full definition of the class.
VANTOREL_TEST_MAIN(SQLiteTest)
#include "tst_sqlite.moc"
