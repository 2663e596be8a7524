/*
 * Qt Test cases that run StoreLocator::resolve() and migrateLegacyStore() on a temporary folder
 * and check which store opens, what health is reported and what is left on disk. A typical case
 * builds a DataFolder, puts files in a known state there, sets a fault if it needs one, resolves,
 * then compares health, URL, rows and raw file bytes. Faults reach the locator through the
 * FaultyFiles object it shares with the test, so they can be set after the locator is built.
 * Damaged logs are made from real SQLite files copied while still open, because closing the store
 * would fold the log away. The last cases leave the disk alone and check the status object and the
 * texts shown to users.
 */
#include "fixtures/StoreFileFaults.h"
#include "fixtures/TestSupport.h"

#include "core/platform/AppPaths.h"
#include "core/store/Connection.h"
#include "core/store/StoreDiagnostics.h"
#include "core/store/StoreError.h"
#include "core/store/StoreLocator.h"
#include "core/store/StoreStatus.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <ctime>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantorel;

namespace {

// The real file system, with any operation made to fail for the paths a test picks.
class FaultyFiles : public StoreFileManager
{
public:
    using PathTest = std::function<bool(const QString &)>;
    // An empty function means no fault, so a test sets only the ones it needs. failCopy and
    // failMove are asked about the source path, not the target; a test that wants to hit one file
    // of a store matches the end of the name it is moved or copied from.
    PathTest failCreateFile, failSynchronize, failCopy, failMove, failRemove;
    // Called with the target path, and only after the real move succeeded, so a test can change
    // the disk between two moves of one set-aside.
    std::function<void(const QString &)> onMoved;
    // Throws instead of answering, as a broken file system layer might.
    PathTest throwOnExists, throwOnCopy;
    // Paths asked to be removed, in order, including those whose removal is made to fail. It shows
    // attempts, not results.
    QStringList removed;
    // Likewise for creation; it is the only trace of a file that is gone again by the time
    // resolve() returns, such as the write probe.
    QStringList created;

    bool exists(const QString &path) override
    {
        if (throwOnExists && throwOnExists(path))
            throw std::runtime_error("stat failed");
        return StoreFileManager::exists(path);
    }
    bool createFile(const QString &path, const QByteArray &contents) override
    {
        // Recorded before the fault is looked up, so a refused creation is listed too.
        created.append(path);
        if (failCreateFile && failCreateFile(path))
            return false;
        return StoreFileManager::createFile(path, contents);
    }
    bool synchronizeFile(const QString &path, QString *description) override
    {
        // The injected failure writes through description without a check, so the caller must pass
        // a valid pointer. The text comes back at the end of the health reason: "... is not
        // writable: Input/output error".
        if (failSynchronize && failSynchronize(path)) {
            *description = QStringLiteral("Input/output error");
            return false;
        }
        return StoreFileManager::synchronizeFile(path, description);
    }
    bool copyFile(const QString &source, const QString &target, QString *description) override
    {
        // Looked up before failCopy, so a throw wins when both match. The what() text of
        // std::bad_alloc is part of the reason that anyFailureGivesAStoreInMemory expects.
        if (throwOnCopy && throwOnCopy(source))
            throw std::bad_alloc();
        // As with synchronizeFile, the text travels into the reported reason, here after "couldn't
        // copy default.store-wal: ".
        if (failCopy && failCopy(source)) {
            *description = QStringLiteral("No space left on device");
            return false;
        }
        return StoreFileManager::copyFile(source, target, description);
    }
    bool moveFile(const QString &source, const QString &target) override
    {
        if (failMove && failMove(source))
            return false;
        const bool moved = StoreFileManager::moveFile(source, target);
        // A move that fails for real must not trigger the hook, or a test would change the disk
        // for a file that is still in its old place.
        if (moved && onMoved)
            onMoved(target);
        return moved;
    }
    bool removeFile(const QString &path) override
    {
        removed.append(path);
        if (failRemove && failRemove(path))
            return false;
        return StoreFileManager::removeFile(path);
    }
};

bool endsWith(const QString &path, const char *suffix)
{
    return path.endsWith(QLatin1String(suffix));
}

// A temporary Application Support folder with a locator over it.
struct DataFolder
{
    // Declared first so that it is destroyed last: members go in reverse order, and the folder
    // must outlive the locator that points into it.
    QTemporaryDir dir;
    // Shared with the locator rather than handed over, so a test can still set faults and read the
    // recorded paths after the locator has it.
    std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
    StoreLocator locator;

    DataFolder()
    {
        // Starting from the default locator keeps the real store name and migration sources under
        // test. Only the root and the file layer are replaced, which keeps the user's own data
        // folder out of it.
        locator = StoreLocator::defaultLocator();
        locator.root = dir.path();
        locator.files = files;
    }
    QString store() const { return locator.storeURL(); }
    // The legacy store sits directly in the root under the one name in the default
    // migrationSources, so resolve() finds it without more setup.
    QString legacy() const { return dir.filePath(QStringLiteral("default.store")); }
};

QByteArray contentsOf(const QString &path)
{
    // A file that cannot be opened gives the same empty result as an empty file, so a comparison
    // proves that a file is there only when the expected bytes are not empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. A failed QVERIFY in a helper like this marks the test as failed
// but returns only from the helper, so the caller goes on running.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The QFile closes at the end of the function and flushes its buffer, so the caller finds the
    // whole contents on disk.
    file.write(contents);
}

// Keeps the nine permission bits and drops the file type. The structure starts zeroed, so a
// missing file gives mode 0, which matches none of the modes the tests expect.
unsigned int modeOf(const QString &path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Only the name matters to these tests; the rest is fixed filler. Callers pass the pointer
// straight to ModelContext::insert and do not delete it.
Connection *newConnection(const QString &name)
{
    return new Connection(name, DatabaseEngine::postgres, QStringLiteral("localhost"), 5432,
                          QStringLiteral("app"), QStringLiteral("app"), SSLMode::prefer, false,
                          QString());
}

// Reads through a context of its own instead of the main one. The names come back sorted, so
// expected lists must be in that order too: "checkpointed" before "walOnly", "first" before
// "second".
QStringList connectionNames(ModelContainer &container)
{
    QStringList names;
    ModelContext context(container);
    for (Connection *c : context.fetch<Connection>(
             FetchDescriptor::of<Connection>().sortedBy(Connection::Field::name)))
        names.append(c->name());
    return names;
}

// A legacy store as an earlier version left it: "checkpointed" in its main file and
// "walOnly" still in its "-wal" file, with no "-shm".
void writeLegacyStore(const QString &legacyPath)
{
    // Built in another folder and copied over, so that beside the legacy path stand exactly the
    // files the test wants and none that SQLite makes while the store is open.
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("old.store"));
    ModelContainer container(makeModelSchema(), ModelConfiguration::file(path));
    ModelContext &context = container.mainContext();
    context.insert(newConnection(QStringLiteral("checkpointed")));
    context.save();
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // TRUNCATE moves the first save into the main file and cuts the log to nothing. The save that
    // follows then lives in the log alone, so a migration that forgets the log loses "walOnly" and
    // keeps "checkpointed".
    QCOMPARE(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
             SQLITE_OK);
    // Not the last connection, since the container is still open. On the last close SQLite would
    // checkpoint and delete the log, and there would be nothing left to copy.
    sqlite3_close(db);
    context.insert(newConnection(QStringLiteral("walOnly")));
    context.save();
    // Copied while the old store is still open, as a crash would leave it.
    QVERIFY(QFile::copy(path, legacyPath));
    QVERIFY(QFile::copy(path + QStringLiteral("-wal"), legacyPath + QStringLiteral("-wal")));
    // An empty log here would mean "walOnly" is not where the migration tests need it, and they
    // would no longer show that the log is carried along.
    QVERIFY(QFileInfo(legacyPath + QStringLiteral("-wal")).size() > 0);
    QFile::setPermissions(legacyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(legacyPath + QStringLiteral("-wal"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The container is destroyed on return, which closes the store, so callers may then change the
// file with raw SQL or bytes without an open connection in the way.
void writeStoreWith(const QString &path, const QString &name)
{
    ModelContainer container(makeModelSchema(), ModelConfiguration::file(path));
    container.mainContext().insert(newConnection(name));
    container.mainContext().save();
}

// A store whose saves are still only in its "-wal", one transaction each, as a crash
// leaves it: the files are copied while the store is open.
void writeStoreWithLoggedSaves(const QString &path, const QStringList &names)
{
    QTemporaryDir scratch;
    const QString open = scratch.filePath(QStringLiteral("open.store"));
    // Creates the schema in the main file through the normal path; the row itself is only a means
    // to that and is removed below.
    writeStoreWith(open, QStringLiteral("placeholder"));
    ModelContainer container(makeModelSchema(), ModelConfiguration::file(open));
    ModelContext &context = container.mainContext();
    // With the placeholder gone before the checkpoint, the main file holds the schema but no
    // connections. Names read later can then come from the log alone, and a log damaged from its
    // start gives an empty list.
    for (Connection *c : context.fetch<Connection>(FetchDescriptor::of<Connection>()))
        context.remove(c);
    context.save();
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(open).constData(), &db), SQLITE_OK);
    // Must come after the removal is saved and before the named saves. Earlier, the log would also
    // hold the removal, and damage to its first transaction would no longer hit the first name;
    // later, the names would be in the main file, out of reach of the damage.
    QCOMPARE(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    // One save per name gives one commit per name in the log, so damage to the tail can cost the
    // last name and leave the ones before it.
    for (const QString &name : names) {
        context.insert(newConnection(name));
        context.save();
    }
    // Copied before the container closes, for otherwise SQLite would have moved the log into the
    // main file.
    QVERIFY(QFile::copy(open, path));
    QVERIFY(QFile::copy(open + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
}

// A store with two saves still in its log, and the log's bytes with its first transaction
// damaged (not yet written back).
QByteArray storeWithDamagedLog(const QString &store)
{
    writeStoreWithLoggedSaves(store, {QStringLiteral("first"), QStringLiteral("second")});
    QByteArray log = contentsOf(store + QStringLiteral("-wal"));
    // A SQLite log has a 32-byte header, then frames of a 24-byte header and a page. Index 32 + 24
    // + 100 = 156 is thus a byte of the first page, and the XOR is sure to change it. The frame's
    // checksum no longer fits, and since checksums build on the ones before, the later frames are
    // lost as well.
    log[32 + 24 + 100] = char(log[32 + 24 + 100] ^ 0x5a);
    // Returned instead of written, because the caller picks the moment: a program that is to hold
    // the store must first read the sound log.
    return log;
}

// Matches set-aside stores, their "-wal" and "-shm" files and lone log copies alike. QDir sorts by
// name by default, so the lists of two launches can be compared directly.
QStringList setAsideFiles(const DataFolder &folder)
{
    return QDir(folder.locator.directory()).entryList({QStringLiteral("*.corrupt-*")});
}

// Changes TZ for the whole process while it lives, so it must stay in a scope that ends with the
// test.
class TimeZoneOverride
{
public:
    explicit TimeZoneOverride(const char *zone)
        : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        // The old value was saved by the initialisers above, before this line overwrites it. The C
        // library reads the variable again only when told to by tzset.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZoneOverride()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray m_old;
    // Kept apart from the value because qgetenv gives an empty result both for a variable that is
    // unset and for one that is set to nothing; the destructor has to restore the right one of the
    // two.
    bool m_had;
};

} // namespace

// A slot named like a test with "_data" at the end fills the table for it, and the test runs once
// for each row. Store cases work in a DataFolder of their own and do not affect one another.
// Process-wide state matters in a few places: the first case needs the default folder not to exist
// yet, and the status cases need StoreStatus::shared() untouched.
class StoreLocatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstLaunchCreatesTheStoreInApplicationSupport()
    {
        // Looked at but never resolved, so the default locator creates nothing. The part that
        // writes uses a DataFolder.
        const StoreLocator locator = StoreLocator::defaultLocator();
        QCOMPARE(locator.root, QDir(test::isolatedHome()).filePath(QStringLiteral(".local/share")));
        QCOMPARE(locator.directory(), AppPaths::applicationSupportDirectory());
        QCOMPARE(locator.storeURL(), locator.directory() + QStringLiteral("/Vantorel.store"));
        QCOMPARE(locator.migrationSources, QStringList {QStringLiteral("default.store")});
        // Asking for paths must not create them. This also fails if something earlier in the
        // process made the folder.
        QVERIFY(!QFile::exists(locator.directory()));

        DataFolder folder;
        // A umask that narrows nothing: the modes below are the ones the files are made with.
        const mode_t umask = ::umask(0);
        // The umask belongs to the process, and a failed check returns early; the guard puts it
        // back on that way out too.
        const auto restoreUmask = qScopeGuard([umask] { ::umask(umask); });
        const StoreResolution resolution = folder.locator.resolve();
        QCOMPARE(resolution.health, StoreHealth::ok());
        QCOMPARE(resolution.url, std::optional<QString>(folder.store()));
        QVERIFY(QFileInfo(folder.locator.directory()).isDir());
        QVERIFY(QFile::exists(folder.store()));
        const QString probe = folder.locator.directory() + QStringLiteral("/.vantorel-write-probe");
        // The probe shows that the folder was tested for writing before use; the record is needed
        // because the file itself has to be gone, as the next check says.
        QVERIFY(folder.files->created.contains(probe));
        QVERIFY(!QFile::exists(probe));
        ModelContext &context = resolution.container->mainContext();
        // The save comes before the modes are checked, so that the files SQLite adds beside an
        // open store are there to look at. A missing one would give mode 0 and fail.
        context.insert(newConnection(QStringLiteral("kept")));
        context.save();
        QVERIFY(!resolution.container->configuration().isStoredInMemoryOnly());
        // Hosts, users and saved SQL are the user's alone, from the moment the files exist.
        QCOMPARE(modeOf(folder.locator.directory()), 0700u);
        for (const QString &suffix : storeFileSuffixes())
            QCOMPARE(modeOf(folder.store() + suffix), 0600u);
    }

    void anExistingStoreWinsOverTheLegacyOne()
    {
        DataFolder folder;
        {
            // The inner scope closes the first store before the next resolve(), as quitting and
            // starting again would.
            const StoreResolution first = folder.locator.resolve();
            first.container->mainContext().insert(newConnection(QStringLiteral("current")));
            first.container->mainContext().save();
        }
        // Written only after the current store exists. Were it there for the first resolve(), it
        // would be migrated, and the case would test something else.
        writeLegacyStore(folder.legacy());
        const QByteArray legacyBytes = contentsOf(folder.legacy());
        const StoreResolution resolution = folder.locator.resolve();
        QCOMPARE(resolution.health, StoreHealth::ok());
        QCOMPARE(connectionNames(*resolution.container), QStringList {QStringLiteral("current")});
        // The current store won, so the legacy file has no reason to be touched.
        QCOMPARE(contentsOf(folder.legacy()), legacyBytes);
    }

    void aLegacyStoreIsCopiedForwardWithItsWriteAheadLog()
    {
        DataFolder folder;
        writeLegacyStore(folder.legacy());
        // An earlier version left its files readable by everyone.
        for (const QString &suffix : {QString(), QStringLiteral("-wal")})
            QVERIFY(::chmod(QFile::encodeName(folder.legacy() + suffix).constData(), 0644) == 0);
        // Taken after the chmod and before resolve(), so the later comparison covers what
        // resolve() did and nothing else.
        const QByteArray mainBytes = contentsOf(folder.legacy());
        const QByteArray walBytes = contentsOf(folder.legacy() + QStringLiteral("-wal"));

        const StoreResolution resolution = folder.locator.resolve();
        QCOMPARE(resolution.health, StoreHealth::migrated(folder.legacy()));
        QCOMPARE(resolution.url, std::optional<QString>(folder.store()));
        // The copies are the user's alone, whatever the legacy files allowed; the missing
        // "-shm" was skipped.
        QCOMPARE(modeOf(folder.store()), 0600u);
        QCOMPARE(modeOf(folder.store() + QStringLiteral("-wal")), 0600u);
        // Everything of the old store arrived, the probe connection did not stay.
        QCOMPARE(connectionNames(*resolution.container),
                 (QStringList {QStringLiteral("checkpointed"), QStringLiteral("walOnly")}));
        // The legacy files were only read.
        QCOMPARE(contentsOf(folder.legacy()), mainBytes);
        // Had the legacy store been opened in place, closing it could have checkpointed this log
        // and removed it. Unchanged bytes show that the work was done on the copy.
        QCOMPARE(contentsOf(folder.legacy() + QStringLiteral("-wal")), walBytes);
        QVERIFY(!QFile::exists(folder.legacy() + QStringLiteral("-shm")));
        // Only the copies are narrowed to 0600; the original keeps the mode it had.
        QCOMPARE(modeOf(folder.legacy()), 0644u);
    }

    void aLeftoverTargetIsReplacedByTheCopy()
    {
        DataFolder folder;
        writeLegacyStore(folder.legacy());
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        writeFile(folder.store(), QByteArray(1 << 20, 'x'));
        // Called directly because resolve() would take the leftover for the current store and not
        // migrate at all. A result of nullopt means success; a failure returns its reason as text.
        QCOMPARE(folder.locator.migrateLegacyStore(folder.legacy()), std::nullopt);
        // The leftover is 1 << 20 = 1048576 bytes. Writing the smaller copy over its start would
        // leave the size unchanged and a tail of "x", so a smaller size shows that the file was
        // replaced.
        QVERIFY(QFileInfo(folder.store()).size() < (1 << 20));
        ModelContainer container(makeModelSchema(), ModelConfiguration::file(folder.store()));
        QCOMPARE(connectionNames(container),
                 (QStringList {QStringLiteral("checkpointed"), QStringLiteral("walOnly")}));
    }

    void aFailedCopyRemovesTheCopiesAndStartsAfresh()
    {
        DataFolder folder;
        writeLegacyStore(folder.legacy());
        // Only the log fails, and the main file goes first, so there is already half a store at
        // the target when the error comes. Left there, it would open without "walOnly" and pass
        // for a complete migration.
        folder.files->failCopy = [](const QString &path) {
            return endsWith(path, "-wal");
        };
        const StoreResolution resolution = folder.locator.resolve();
        QCOMPARE(resolution.health,
                 StoreHealth::legacyUnreadable(
                     QStringLiteral("couldn't copy default.store-wal: No space left on device")));
        QVERIFY(folder.files->removed.contains(folder.store()));
        // The main file copied first is gone again: the fresh store holds nothing of it.
        QVERIFY(connectionNames(*resolution.container).isEmpty());
        // The health speaks of the legacy data only; the new empty store is on disk and has a URL,
        // unlike the in-memory outcomes below.
        QCOMPARE(resolution.url, std::optional<QString>(folder.store()));
    }

    void legacyFilesThatVanishedAreReported()
    {
        DataFolder folder;
        const QString gone = folder.dir.filePath(QStringLiteral("gone.store"));
        QCOMPARE(folder.locator.migrateLegacyStore(gone),
                 std::optional<QString>(QStringLiteral("no readable files at ") + gone));
        // Nothing was copied, so there is nothing to clean up, and no removal may be tried at the
        // target.
        QVERIFY(folder.files->removed.isEmpty());
    }

    void aCopyThatCannotBeOpenedIsRemoved()
    {
        DataFolder folder;
        // The copy itself succeeds, as bytes are bytes; it is the check that opens the copied
        // database which fails, since a run of "x" has no SQLite header.
        writeFile(folder.legacy(), QByteArray(4096, 'x'));
        const StoreResolution resolution = folder.locator.resolve();
        QCOMPARE(resolution.health,
                 StoreHealth::legacyUnreadable(QStringLiteral(
                     "the copied database wouldn't accept writes: The store couldn't be opened.")));
        QVERIFY(folder.files->removed.contains(folder.store()));
        QVERIFY(connectionNames(*resolution.container).isEmpty());
        // Even an unreadable legacy file is kept as it was; what was removed is the copy.
        QCOMPARE(contentsOf(folder.legacy()), QByteArray(4096, 'x'));
    }

    void aDamagedStoreIsMovedAsideWithAUTCStamp()
    {
        // Tokyo is nine hours ahead of UTC all year, so the two clocks cannot give the same stamp:
        // 20250101-000000 in UTC is 20250101-090000 there.
        TimeZoneOverride zone("Asia/Tokyo");
        DataFolder folder;
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        writeFile(folder.store(), QByteArray(8192, 'x'));
        writeFile(folder.store() + QStringLiteral("-wal"), QByteArray(100, 'w'));
        // The stamp counts whole seconds, and resolve() may cross into the next one, so the test
        // accepts the range between two readings instead of one exact value.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const StoreResolution resolution = folder.locator.resolve();
        const QDateTime after = QDateTime::currentDateTimeUtc();

        QCOMPARE(resolution.health.kind(), StoreHealth::Case::recoveredFromCorruption);
        const QString backup = resolution.health.payload();
        const QString prefix = folder.store() + QStringLiteral(".corrupt-");
        QVERIFY(backup.startsWith(prefix));
        const QString stamp = backup.mid(prefix.size());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}$")).match(stamp).hasMatch());
        // Plain string comparison works because the stamp has a fixed width and runs from year
        // down to second, so text order is time order.
        QVERIFY(stamp >= corruptTimestamp(before) && stamp <= corruptTimestamp(after));
        // Makes sure the override took effect; with local time equal to UTC the next check would
        // say nothing about which clock was used.
        QVERIFY(QDateTime::currentDateTime().offsetFromUtc() != 0);
        QVERIFY(stamp != QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));

        QCOMPARE(contentsOf(backup), QByteArray(8192, 'x'));
        // The log moves under the same stamp with its suffix last, so that main file and log still
        // belong together and can be opened as one store.
        QCOMPARE(contentsOf(backup + QStringLiteral("-wal")), QByteArray(100, 'w'));
        QCOMPARE(resolution.url, std::optional<QString>(folder.store()));
        QVERIFY(connectionNames(*resolution.container).isEmpty());
        // The payload is a full path, but the text shown to the user names only the file.
        QCOMPARE(resolution.health.detail(),
                 QStringLiteral("The damaged file was moved to Vantorel.store.corrupt-") + stamp
                     + QStringLiteral(" and a new database was created. Nothing was deleted."));
    }

    void aFailedMoveOfTheDamagedStore_data()
    {
        QTest::addColumn<QString>("failedMove");
        // Matched against the end of the source path, so this row hits the main file alone:
        // "Vantorel.store-wal" ends differently.
        QTest::newRow("main file not moved") << "Vantorel.store";
        QTest::newRow("-wal not moved") << "-wal";
        QTest::newRow("-shm not moved") << "-shm";
    }

    void aFailedMoveOfTheDamagedStore()
    {
        QFETCH(QString, failedMove);
        DataFolder folder;
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        // "-shm" is SQLite's index of the log, rebuilt at every open: only the others hold data.
        const QHash<QString, QByteArray> original {{QString(), QByteArray(8192, 'x')},
                                                   {QStringLiteral("-wal"), "wal bytes"}};
        for (auto it = original.begin(); it != original.end(); ++it)
            writeFile(folder.store() + it.key(), it.value());
        // Written so that there is a third file to move, but left out of the byte comparison
        // below.
        writeFile(folder.store() + QStringLiteral("-shm"), "shm bytes");
        // A move back has the set-aside name as its source. ".corrupt-20250101-000000" does not
        // end in "Vantorel.store", and a file that failed to move has no set-aside name, so the
        // fault does not block the files moved before it from returning.
        folder.files->failMove = [failedMove](const QString &path) {
            return path.endsWith(failedMove);
        };

        const StoreResolution resolution = folder.locator.resolve();
        // Half a store is never left set aside, and no file of it is deleted.
        QCOMPARE(resolution.health,
                 StoreHealth::leftInPlace(
                     folder.store() + QStringLiteral(" is damaged and couldn't be moved aside")));
        // The app runs on a store in memory here; giving the damaged file's path would claim that
        // saves go there.
        QCOMPARE(resolution.url, std::nullopt);
        QVERIFY(resolution.container->configuration().isStoredInMemoryOnly());
        for (auto it = original.begin(); it != original.end(); ++it)
            QCOMPARE(contentsOf(folder.store() + it.key()), it.value());
        QCOMPARE(setAsideFiles(folder), QStringList());
    }

    void aStoreThatCannotBeRecreatedIsPutBack()
    {
        DataFolder folder;
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        writeFile(folder.store(), QByteArray(8192, 'x'));
        writeFile(folder.store() + QStringLiteral("-wal"), "wal bytes");
        // The fresh store cannot be created where the damaged one stood.
        folder.files->onMoved = [&folder](const QString &target) {
            // The main file's target ends in the stamp and is ignored. Once the log has moved, a
            // folder takes its old path, so SQLite cannot make a log there and the fresh store
            // fails to open after the damaged one is already aside.
            if (target.endsWith(QLatin1String("-wal")))
                QVERIFY(QDir().mkpath(folder.store() + QStringLiteral("-wal")));
        };
        const StoreResolution resolution = folder.locator.resolve();
        QCOMPARE(resolution.health,
                 StoreHealth::degraded(QStringLiteral("the database at ") + folder.store()
                                       + QStringLiteral(" could not be opened or recreated")));
        QCOMPARE(contentsOf(folder.store()), QByteArray(8192, 'x'));
        // The pattern ends right after the stamp's digits, so it looks for a main file left aside
        // and does not match names that end in "-wal".
        QCOMPARE(
            setAsideFiles(folder).filter(QRegularExpression(QStringLiteral("corrupt-\\d+-\\d+$"))),
            QStringList());
    }

    // Stores that are sound but out of reach stay where they are, and the health says why.
    void aStoreOutOfReachIsLeftInPlace_data()
    {
        QTest::addColumn<QString>("situation");
        // Appended to the store path to form the expected reason. The disk-full row leaves it
        // empty, as its reason does not name the store.
        QTest::addColumn<QString>("reasonAfterStore");
        QTest::newRow("newer") << "newer"
                               << " was made by a newer version of Vantorel";
        QTest::newRow("foreign") << "foreign"
                                 << " is not a Vantorel store";
        QTest::newRow("locked") << "locked"
                                << " is in use by another program";
        QTest::newRow("read-only") << "read-only"
                                   << " is read-only";
        QTest::newRow("disk full") << "full"
                                   << "";
    }

    void aStoreOutOfReachIsLeftInPlace()
    {
        QFETCH(QString, situation);
        QFETCH(QString, reasonAfterStore);
        DataFolder folder;
        std::unique_ptr<test::Mount> mount;
        // These two need a file system of their own. It must be mounted before the store is
        // written, since a mount hides what the folder held before. Declared after the folder, the
        // mount is also destroyed before the temporary folder is deleted.
        if (situation == QLatin1String("full") || situation == QLatin1String("read-only")) {
            mount = std::make_unique<test::Mount>(folder.dir.path());
            VANTOREL_REQUIRE_MOUNT(*mount);
        }
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        // Written while the store can still be reached; the situation is applied afterwards, so
        // "kept" is data that resolve() could lose.
        writeStoreWith(folder.store(), QStringLiteral("kept"));
        QProcess holder;
        // Both raw edits leave a valid SQLite database. Only the marks in its header differ, which
        // separates "not ours" or "too new" from "damaged".
        if (situation == QLatin1String("newer"))
            test::execRaw(folder.store(), "PRAGMA user_version = 99;");
        else if (situation == QLatin1String("foreign"))
            test::execRaw(folder.store(), "PRAGMA application_id = 42;");
        else if (situation == QLatin1String("locked"))
            test::holdExclusiveLock(holder, folder.store());
        else if (situation == QLatin1String("read-only"))
            QVERIFY(mount->makeReadOnly(folder.store()));
        else
            mount->fill();
        // Read after the situation is set up, so the raw SQL above does not count as a change made
        // by resolve().
        const QByteArray before = contentsOf(folder.store());

        const StoreResolution resolution = folder.locator.resolve();
        const QString reason = situation == QLatin1String("full")
            ? QStringLiteral("The disk is full")
            : folder.store() + reasonAfterStore;
        QCOMPARE(resolution.health, StoreHealth::leftInPlace(reason));
        QVERIFY(resolution.health.needsAttention());
        QVERIFY(resolution.health.detail().startsWith(QStringLiteral("Nothing was moved")));
        // The degraded detail suggests wrong folder permissions; for a store that is merely locked
        // or too new this would send the user after the wrong cause.
        QVERIFY(!resolution.health.detail().contains(QStringLiteral("permissions")));
        QVERIFY(resolution.container->configuration().isStoredInMemoryOnly());
        QCOMPARE(contentsOf(folder.store()), before);
        QCOMPARE(setAsideFiles(folder), QStringList());
        // The process was started only in the locked case. Waiting for its end matters, because
        // the system drops the lock when the process is gone, not when the signal is sent.
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished();
        }
        // Once the cause is gone the same store opens with everything in it.
        if (situation == QLatin1String("locked")) {
            // Tried for this row only, as killing the holder removes its cause; the other rows
            // still have theirs.
            const StoreResolution again = folder.locator.resolve();
            QCOMPARE(again.health, StoreHealth::ok());
            QCOMPARE(connectionNames(*again.container), QStringList {QStringLiteral("kept")});
        }
    }

    void aDamagedWriteAheadLogIsCopiedAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<QStringList>("names");
        const QStringList all {QStringLiteral("first"), QStringLiteral("second")};
        QTest::newRow("intact log") << "none" << false << all;
        // A half-written end is what a crash normally leaves in a log, and SQLite drops the
        // incomplete transaction by itself. So this is no damage to report: the health stays ok
        // and only "second" is missing.
        QTest::newRow("torn last frame")
            << "torn" << false << QStringList {QStringLiteral("first")};
        QTest::newRow("damaged first transaction") << "frame" << true << QStringList();
        QTest::newRow("damaged header") << "header" << true << QStringList();
    }

    void aDamagedWriteAheadLogIsCopiedAside()
    {
        QFETCH(QString, damage);
        QFETCH(bool, setAside);
        QFETCH(QStringList, names);
        DataFolder folder;
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        writeStoreWithLoggedSaves(folder.store(),
                                  {QStringLiteral("first"), QStringLiteral("second")});
        const QString wal = folder.store() + QStringLiteral("-wal");
        QByteArray log = contentsOf(wal);
        // More than the 32-byte header, so that there are frames to damage.
        QVERIFY(log.size() > 32);
        // Chopping 100 bytes leaves the last frame incomplete, so the commit of "second" is lost
        // and "first" still counts. The frame case alters byte 156, in the first page, which
        // breaks the checksums from there on. The header case alters one bit inside the first 32
        // bytes, and no frame is accepted. Both of these end with an empty list.
        if (damage == QLatin1String("torn"))
            log.chop(100);
        else if (damage == QLatin1String("frame"))
            log[32 + 24 + 100] = char(log[32 + 24 + 100] ^ 0x5a);
        else if (damage == QLatin1String("header"))
            log[12] = char(log[12] ^ 0x01);
        writeFile(wal, log);

        const StoreResolution resolution = folder.locator.resolve();
        QCOMPARE(resolution.url, std::optional<QString>(folder.store()));
        if (setAside) {
            QCOMPARE(resolution.health.kind(), StoreHealth::Case::logSetAside);
            const QString copy = resolution.health.payload();
            QVERIFY(copy.startsWith(folder.store() + QStringLiteral(".corrupt-")));
            QVERIFY(copy.endsWith(QStringLiteral("-wal")));
            // Byte for byte the damaged log. It has to be copied before the store is opened for
            // use, since SQLite ignores the bad frames and later writes over them.
            QCOMPARE(contentsOf(copy), log);
            QVERIFY(resolution.health.detail().contains(QFileInfo(copy).fileName()));
            // A status of its own keeps the shared one at its defaults, which
            // statusNotifiesOnlyOnChange relies on.
            StoreStatus status;
            status.setHealth(resolution.health);
            QVERIFY(storageDiagnosticsText(status, folder.locator.directory())
                        .contains(QStringLiteral("\nSet aside: ") + copy + QLatin1Char('\n')));
        } else {
            QCOMPARE(resolution.health, StoreHealth::ok());
            QCOMPARE(setAsideFiles(folder), QStringList());
        }
        QCOMPARE(connectionNames(*resolution.container), names);
    }

    // A damaged store whose log is damaged too: the copy of the log and the set-aside store
    // take names of their own, and the next launch finds a sound store and copies nothing.
    void aDamagedStoreWithADamagedLogIsSetAsideOnce()
    {
        DataFolder folder;
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        const QByteArray log = storeWithDamagedLog(folder.store());
        writeFile(folder.store() + QStringLiteral("-wal"), log);
        QByteArray main = contentsOf(folder.store());
        // The first 16 bytes of a SQLite file hold its format string. Without it the file is not
        // taken for a database, while its length and the other pages stay as they were.
        main.replace(0, 16, QByteArray(16, 'x'));
        writeFile(folder.store(), main);

        const StoreResolution first = folder.locator.resolve();
        // Both faults are present, but the loss of the whole store is the one reported;
        // logSetAside is for a store that still opens.
        QCOMPARE(first.health.kind(), StoreHealth::Case::recoveredFromCorruption);
        const QString backup = first.health.payload();
        QCOMPARE(contentsOf(backup), main);
        QCOMPARE(contentsOf(backup + QStringLiteral("-wal")), log);
        // The copy of the log taken before the open adds nothing to the set-aside store: what
        // is left is the store's own files under one name.
        const QStringList setAside = setAsideFiles(folder);
        const QString name = QFileInfo(backup).fileName();
        QVERIFY(setAside.contains(name + QStringLiteral("-wal")));
        // The "-shm" is allowed but not demanded, as it holds nothing but the index of the log.
        for (const QString &file : setAside)
            QVERIFY2(file == name || file == name + QStringLiteral("-wal")
                         || file == name + QStringLiteral("-shm"),
                     qPrintable(file));
        QCOMPARE(first.url, std::optional<QString>(folder.store()));
        QVERIFY(connectionNames(*first.container).isEmpty());
        // A row in the new store lets the second launch be told apart from another reset, which
        // would also give an openable store, but an empty one.
        first.container->mainContext().insert(newConnection(QStringLiteral("fresh")));
        first.container->mainContext().save();

        const StoreResolution second = folder.locator.resolve();
        QCOMPARE(second.health, StoreHealth::ok());
        QCOMPARE(connectionNames(*second.container), QStringList {QStringLiteral("fresh")});
        QCOMPARE(setAsideFiles(folder), setAside);
    }

    // Set-asides in the same second never take each other's names.
    void setAsidesInOneSecondGetNamesOfTheirOwn()
    {
        DataFolder folder;
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        const QString stamped = folder.store() + QStringLiteral(".corrupt-") + corruptTimestamp();
        // What an earlier launch of this second left: a log copy and a whole set-aside.
        writeFile(stamped + QStringLiteral("-wal"), "an earlier log copy");
        // Together these two block the first choices: the plain stamp is free as a main file, but
        // its "-wal" name is taken, and "-2" is taken outright. A set-aside needs a name free for
        // all its files, so the next one is "-3".
        writeFile(stamped + QStringLiteral("-2"), "an earlier store");
        writeFile(folder.store(), QByteArray(8192, 'x'));
        writeFile(folder.store() + QStringLiteral("-wal"), "wal bytes");

        const StoreResolution resolution = folder.locator.resolve();
        // If the clock moved on between the two readings, the names do not collide and there is
        // nothing to test, so the run is skipped and not failed.
        if (!resolution.health.payload().startsWith(stamped))
            QSKIP("the second turned while the test ran");
        QCOMPARE(resolution.health,
                 StoreHealth::recoveredFromCorruption(stamped + QStringLiteral("-3")));
        QCOMPARE(contentsOf(stamped + QStringLiteral("-3")), QByteArray(8192, 'x'));
        // The number belongs to the store's name and comes before the suffix; SQLite would not
        // find the log under "-wal-3".
        QCOMPARE(contentsOf(stamped + QStringLiteral("-3-wal")), QByteArray("wal bytes"));
        QCOMPARE(contentsOf(stamped + QStringLiteral("-wal")), QByteArray("an earlier log copy"));
        QCOMPARE(contentsOf(stamped + QStringLiteral("-2")), QByteArray("an earlier store"));
    }

    // A store out of reach keeps its damaged log; each launch would copy it again.
    void aDamagedLogOfALockedStoreIsCopiedOnce()
    {
        DataFolder folder;
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        const QByteArray log = storeWithDamagedLog(folder.store());
        QProcess holder;
        test::holdExclusiveLock(holder, folder.store());
        // Also ends the process when a check returns early. Declared after holder, it runs before
        // the QProcess is destroyed.
        const auto release = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        // The shell has read the log already; the damage comes after.
        writeFile(folder.store() + QStringLiteral("-wal"), log);

        const StoreResolution first = folder.locator.resolve();
        QCOMPARE(first.health.kind(), StoreHealth::Case::leftInPlace);
        const QStringList copies = setAsideFiles(folder);
        // Only the log is copied; the store itself stays in place because another program is using
        // it.
        QCOMPARE(copies.size(), 1);
        QCOMPARE(contentsOf(folder.locator.directory() + QLatin1Char('/') + copies.first()), log);
        const StoreResolution second = folder.locator.resolve();
        QCOMPARE(second.health.kind(), StoreHealth::Case::leftInPlace);
        // The same names as before: the second launch neither adds a copy nor replaces the first
        // under a new stamp.
        QCOMPARE(setAsideFiles(folder), copies);
    }

    // Another program's SQLite file, or a store of a newer version, is only read: not a
    // byte of it changes, and no "-wal" or "-shm" appears beside it.
    void aFileNotOursIsLeftByteForByte_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reasonAfterStore");
        QTest::newRow("another program's file") << "foreign"
                                                << " is not a Vantorel store";
        QTest::newRow("another program's file with its id") << "foreign-id"
                                                            << " is not a Vantorel store";
        QTest::newRow("another program's file in WAL mode") << "foreign-wal"
                                                            << " is not a Vantorel store";
        QTest::newRow("a store of a newer version") << "newer"
                                                    << " was made by a newer version of Vantorel";
    }

    void aFileNotOursIsLeftByteForByte()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reasonAfterStore);
        DataFolder folder;
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        if (kind == QLatin1String("newer")) {
            writeStoreWith(folder.store(), QStringLiteral("kept"));
            test::execRaw(folder.store(), "PRAGMA user_version = 99;");
        } else if (kind == QLatin1String("foreign")) {
            test::execRaw(folder.store(),
                          "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES ('x');");
        } else if (kind == QLatin1String("foreign-id")) {
            test::execRaw(folder.store(),
                          "PRAGMA application_id = 42; CREATE TABLE notes(body TEXT);");
        } else {
            // WAL mode is stored in the file, so an ordinary open, even just to read, would put
            // "-wal" and "-shm" beside it. This makes the row the hardest one for the checks at
            // the end.
            test::execRaw(folder.store(),
                          "PRAGMA journal_mode = WAL; CREATE TABLE notes(body TEXT);");
        }
        // The setup must have closed its files and left no log, or the same check after resolve()
        // would blame it for one that was there before.
        QVERIFY(!QFile::exists(folder.store() + QStringLiteral("-wal")));
        const QByteArray before = contentsOf(folder.store());
        // The time is kept as well as the bytes, since a write of identical contents would show
        // only here.
        const QDateTime modified = QFileInfo(folder.store()).lastModified();

        {
            // Released before the disk is looked at, so that anything done on closing would be
            // seen too.
            const StoreResolution resolution = folder.locator.resolve();
            QCOMPARE(resolution.health,
                     StoreHealth::leftInPlace(folder.store() + reasonAfterStore));
            QVERIFY(resolution.container->configuration().isStoredInMemoryOnly());
        }
        QCOMPARE(contentsOf(folder.store()), before);
        QCOMPARE(QFileInfo(folder.store()).lastModified(), modified);
        QVERIFY(!QFile::exists(folder.store() + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(folder.store() + QStringLiteral("-shm")));
        QCOMPARE(setAsideFiles(folder), QStringList());
    }

    // A store file that exists but holds nothing is what is left of a store, not a new one.
    void anEmptyStoreFileIsSetAside()
    {
        DataFolder folder;
        QVERIFY(QDir().mkpath(folder.locator.directory()));
        // SQLite opens a file of no length as a new database without complaint, so this loss would
        // pass unnoticed unless the locator looks for it.
        writeFile(folder.store(), QByteArray());

        const StoreResolution resolution = folder.locator.resolve();
        QCOMPARE(resolution.health.kind(), StoreHealth::Case::recoveredFromCorruption);
        QVERIFY(resolution.health.needsAttention());
        const QString backup = resolution.health.payload();
        // Needed beside the size check, because QFileInfo gives size 0 for a missing file as well.
        QVERIFY(QFileInfo(backup).isFile());
        QCOMPARE(QFileInfo(backup).size(), 0);
        QCOMPARE(resolution.url, std::optional<QString>(folder.store()));
        ModelContext &context = resolution.container->mainContext();
        context.insert(newConnection(QStringLiteral("new")));
        context.save();
        QVERIFY(QFileInfo(folder.store()).size() > 0);
    }

    void anUnwritableFolderGivesAStoreInMemory_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reasonAfterFolder");
        QTest::newRow("folder cannot be created") << "mkdir"
                                                  << ": Not a directory";
        QTest::newRow("probe cannot be created") << "create"
                                                 << " is not writable";
        QTest::newRow("probe cannot be synchronised") << "sync"
                                                      << " is not writable: Input/output error";
    }

    void anUnwritableFolderGivesAStoreInMemory()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reasonAfterFolder);
        DataFolder folder;
        QString expected = folder.locator.directory() + reasonAfterFolder;
        if (fault == QLatin1String("mkdir")) {
            // A file where the folder should be stops it being made, for any user.
            writeFile(folder.locator.directory(), "not a folder");
            // Only this reason has words before the folder: "couldn't create ", the path, then ":
            // Not a directory".
            expected = QStringLiteral("couldn't create ") + expected;
        } else if (fault == QLatin1String("create")) {
            // createFile reports success or failure without a description, so the expected reason
            // stops at "is not writable". The failing synchronisation does have one, and its row
            // expects it after a colon.
            folder.files->failCreateFile = [](const QString &) {
                return true;
            };
        } else {
            folder.files->failSynchronize = [](const QString &) {
                return true;
            };
        }
        const StoreResolution resolution = folder.locator.resolve();
        QCOMPARE(resolution.health, StoreHealth::degraded(expected));
        QCOMPARE(resolution.url, std::nullopt);
        QVERIFY(resolution.container->configuration().isStoredInMemoryOnly());
        // The app keeps working; nothing reaches the disk.
        ModelContext &context = resolution.container->mainContext();
        context.insert(newConnection(QStringLiteral("lost at quit")));
        context.save();
        QCOMPARE(context.count<Connection>(), 1);
        QVERIFY(!QFile::exists(folder.store()));
        // In the synchronisation row the probe was really created before the fault struck, so it
        // has to be removed on the failure path too.
        QVERIFY(
            !QFile::exists(folder.locator.directory() + QStringLiteral("/.vantorel-write-probe")));
    }

    // Whatever is thrown, resolution ends in memory with a reason, and the files on disk
    // are neither moved aside nor removed.
    void anyFailureGivesAStoreInMemory_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("looking for the store throws")
            << "exists"
            << "the store could not be opened: stat failed";
        QTest::newRow("copying the legacy store throws")
            << "copy"
            << "the store could not be opened: std::bad_alloc";
    }

    void anyFailureGivesAStoreInMemory()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        DataFolder folder;
        writeLegacyStore(folder.legacy());
        if (fault == QLatin1String("exists")) {
            // Throws for the store path alone, so other lookups get real answers and the failure
            // comes from one known point.
            folder.files->throwOnExists = [&](const QString &path) {
                return path == folder.store();
            };
        } else {
            // No current store exists here, so resolve() goes on to copy the legacy one and meets
            // the throw at the first file.
            folder.files->throwOnCopy = [](const QString &) {
                return true;
            };
        }
        StoreResolution resolution;
        // resolve() has to turn exceptions into a degraded health. Catching here gives a clear
        // failure message if one escapes, and the result is declared outside so that it can be
        // checked afterwards.
        try {
            resolution = folder.locator.resolve();
        } catch (...) {
            QFAIL("resolve threw");
        }
        QCOMPARE(resolution.health, StoreHealth::degraded(reason));
        QCOMPARE(resolution.url, std::nullopt);
        QVERIFY(resolution.container->configuration().isStoredInMemoryOnly());
        QVERIFY(QFile::exists(folder.legacy()));
    }

    // --- Status and texts ------------------------------------------------------------

    void statusNotifiesOnlyOnChange()
    {
        // The store cases leave the shared status alone, and resolve() returns its health to the
        // caller, so the defaults are expected even after they have run.
        QCOMPARE(StoreStatus::shared().health(), StoreHealth::ok());
        QCOMPARE(StoreStatus::shared().url(), std::nullopt);
        QCOMPARE(StoreStatus::shared().bannerDismissed(), false);
        QCOMPARE(&StoreStatus::shared(), &StoreStatus::shared());

        StoreStatus status;
        QSignalSpy health(&status, &StoreStatus::healthChanged);
        QSignalSpy url(&status, &StoreStatus::urlChanged);
        QSignalSpy banner(&status, &StoreStatus::bannerDismissedChanged);
        // Expected count 3: ok to ok is no change, degraded "a" is the first, its repeat adds
        // none, "b" is the second, and legacyUnreadable with the same "b" is the third. Kind and
        // payload both count as part of the value.
        status.setHealth(StoreHealth::ok());
        status.setHealth(StoreHealth::degraded(QStringLiteral("a")));
        status.setHealth(StoreHealth::degraded(QStringLiteral("a")));
        status.setHealth(StoreHealth::degraded(QStringLiteral("b")));
        status.setHealth(StoreHealth::legacyUnreadable(QStringLiteral("b")));
        QCOMPARE(health.count(), 3);
        // Setting nullopt on a new status changes nothing, and neither does the repeated path,
        // which leaves one signal.
        status.setURL(std::nullopt);
        status.setURL(QStringLiteral("/x/Vantorel.store"));
        status.setURL(QStringLiteral("/x/Vantorel.store"));
        QCOMPARE(url.count(), 1);
        status.setBannerDismissed(false);
        status.setBannerDismissed(true);
        status.setBannerDismissed(true);
        QCOMPARE(banner.count(), 1);
        // Read by name through the meta-object, which works only while the property stays
        // declared.
        QCOMPARE(status.property("bannerDismissed").toBool(), true);
    }

    void healthTitlesAndDetails_data()
    {
        QTest::addColumn<StoreHealth>("health");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("attention");
        // A finished migration is good news: it has a title and a detail, but asks for no
        // attention. Of the kinds listed here, only this one and ok do so.
        QTest::newRow("migrated")
            << StoreHealth::migrated(QStringLiteral("/A/default.store"))
            << "Your data was moved to a new location"
            << "Copied forward from /A/default.store. The original was left in place." << false;
        QTest::newRow("legacyUnreadable") << StoreHealth::legacyUnreadable(QStringLiteral("why"))
                                          << "Your previous data couldn't be read"
                                          << "Vantorel started with an empty database so you can "
                                             "keep working. Your old connections "
                                             "are still on disk and were not deleted. (why)"
                                          << true;
        QTest::newRow("recoveredFromCorruption")
            << StoreHealth::recoveredFromCorruption(
                   QStringLiteral("/A/Vantorel/Vantorel.store.corrupt-20250101-000000"))
            << "Your database was damaged and has been reset"
            << "The damaged file was moved to Vantorel.store.corrupt-20250101-000000 and a new "
               "database "
               "was created. Nothing was deleted."
            << true;
        QTest::newRow("degraded")
            << StoreHealth::degraded(QStringLiteral("why")) << "Vantorel can't save to disk"
            << "Connections you add will be lost when you quit. This usually means "
               "the folder's permissions are wrong. (why)"
            << true;
        QTest::newRow("ok") << StoreHealth::ok() << "Storage is healthy"
                            << "" << false;
    }

    void healthTitlesAndDetails()
    {
        QFETCH(StoreHealth, health);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(bool, attention);
        QCOMPARE(health.title(), title);
        QCOMPARE(health.detail(), detail);
        QCOMPARE(health.needsAttention(), attention);
    }

    void diagnosticsText()
    {
        const QString directory = StoreLocator::defaultLocator().directory();
        // Expected form is a version, a space and the build in brackets: "1.2 (34)" would match,
        // "1.2 (?)" is refused by the lookahead.
        const QString version = appVersionWithBuild();
        // The build number is defined when the build is configured, never left unknown.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\S+ \\((?!\\?\\))\\S+\\)$"))
                     .match(version)
                     .hasMatch(),
                 qPrintable(version));

        StoreStatus status;
        status.setURL(QStringLiteral("/data/Vantorel/Vantorel.store"));
        // A healthy store has no detail, so the line is left out altogether and the text has five
        // lines.
        QCOMPARE(storageDiagnosticsText(status, directory),
                 QStringLiteral("Vantorel storage diagnostics\nHealth: Storage is healthy\n"
                                "Store: /data/Vantorel/Vantorel.store\nDirectory: ")
                     + directory + QStringLiteral("\nVersion: ") + version);

        StoreStatus memory;
        memory.setHealth(StoreHealth::degraded(QStringLiteral("r")));
        const QStringList lines
            = storageDiagnosticsText(memory, directory).split(QLatin1Char('\n'));
        // The detail adds a sixth line at index 2, directly after the health, and moves store and
        // directory to 3 and 4.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(2), QStringLiteral("Detail: ") + memory.health().detail());
        QCOMPARE(lines.at(3), QStringLiteral("Store: In-memory (nothing is being saved)"));
        QCOMPARE(lines.at(4), QStringLiteral("Directory: ") + directory);

        // The shared status and the default folder, whatever the store's location is.
        QVERIFY(storageDiagnosticsText().contains(QStringLiteral("\nDirectory: ")
                                                  + AppPaths::applicationSupportDirectory()
                                                  + QLatin1Char('\n')));
    }

    void saveFailureText()
    {
        // The details become the "Underlying:" line, as domain, code and message in that order.
        const StoreError withUnderlying(StoreError::Code::saveFailed,
                                        QStringLiteral("The changes couldn't be saved."),
                                        ErrorDetails {QStringLiteral("SQLite"), 13,
                                                      QStringLiteral("database or disk is full")});
        StoreStatus migrated;
        migrated.setHealth(StoreHealth::migrated(QStringLiteral("/A/default.store")));
        migrated.setURL(QStringLiteral("/A/Vantorel/Vantorel.store"));
        // The migration detail is absent, since a save that fails later has nothing to do with a
        // move that went well.
        QCOMPARE(describeSaveFailure(withUnderlying, migrated),
                 QStringLiteral("The changes couldn't be saved.\nvantorel.store 3\n"
                                "Underlying: SQLite 13 \u2014 database or disk is full\n"
                                "Store: /A/Vantorel/Vantorel.store"));
        // Diagnostics still carry the migration, the save text does not.
        QVERIFY(storageDiagnosticsText(migrated, QStringLiteral("/A/Vantorel"))
                    .contains(QStringLiteral("\nDetail: Copied forward from /A/default.store. The "
                                             "original was left in place.\n")));

        StoreStatus degraded;
        degraded.setHealth(StoreHealth::degraded(QStringLiteral("r")));
        const StoreError plain(StoreError::Code::saveFailed,
                               QStringLiteral("The changes couldn't be saved."));
        // Without details there is no "Underlying:" line. The degraded health is added at the end
        // this time, because it explains why the save could not reach the disk.
        QCOMPARE(describeSaveFailure(plain, degraded),
                 QStringLiteral("The changes couldn't be saved.\nvantorel.store 3\n"
                                "Store: In-memory (nothing is being saved)\n")
                     + degraded.health().detail());

        const std::runtime_error other("disk on fire");
        // An exception of another type gives its what() text, then its readable type name with the
        // code 0.
        QCOMPARE(describeSaveFailure(other, migrated),
                 QStringLiteral(
                     "disk on fire\nstd::runtime_error 0\nStore: /A/Vantorel/Vantorel.store"));
        // Without a status argument the shared one is used. It has no URL in this process, and its
        // ok health adds no detail after the store line.
        QVERIFY(describeSaveFailure(other).endsWith(
            QStringLiteral("Store: In-memory (nothing is being saved)")));
    }
};

Q_DECLARE_METATYPE(vantorel::StoreHealth)

VANTOREL_TEST_MAIN(StoreLocatorTest)
#include "tst_store_locator.moc"
