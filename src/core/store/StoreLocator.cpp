/*
 * Decides at start-up which store the app runs on and returns its container together with the
 * health to report. resolve() guards resolveOrThrow(), which prepares and probes the folder, then
 * either copies a legacy store forward or checks the existing one, and finally opens it. Failures
 * are sorted by classify(): damage leads to the store being set aside and recreated, anything else
 * leaves the files alone and runs the app in memory. The order matters, because an existing store
 * must be recognised, and a damaged log copied, before SQLite opens the store for use.
 * rememberHealth() and takeRememberedHealth() carry a health over to a later launch.
 */
#include "StoreLocator.h"

#include "Connection.h"
#include "WriteAheadLogCheck.h"
#include "core/platform/AppPaths.h"
#include "core/platform/Logging.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UserFacingError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStorageInfo>
#include <algorithm>
#include <sqlite3.h>

namespace vantorel {

namespace {

const QString kFolderName = QStringLiteral("Vantorel");
const QString kWriteProbe = QStringLiteral(".vantorel-write-probe");
const QString kRememberedHealth = QStringLiteral(".vantorel-unshown-health");
const QString kMigrationProbeName = QStringLiteral("__vantorel_migration_probe__");
// The limit is 65536 bytes: a disk with 65535 bytes left counts as full, one with exactly 65536
// does not.
constexpr qint64 kFullDiskBytes = 64 * 1024;

} // namespace

const QStringList &storeFileSuffixes()
{
    // SQLite finds the log and shared-memory file by adding these to the main file's name, so the
    // three have to be copied, moved and removed under one common base name. The empty suffix is
    // the main file itself.
    static const QStringList suffixes {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return suffixes;
}

QString corruptTimestamp(const QDateTime &now)
{
    // UTC keeps stamps from jumping with the time zone or daylight saving, and the C locale gives
    // the same plain digits on every system.
    return QLocale::c().toString(now.toUTC(), QStringLiteral("yyyyMMdd-HHmmss"));
}

StoreLocator StoreLocator::defaultLocator()
{
    StoreLocator locator;
    // AppPaths names our own folder inside Application Support; the locator adds that folder
    // itself and looks for the legacy store beside it.
    locator.root = QFileInfo(AppPaths::applicationSupportDirectory()).path();
    locator.storeName = QStringLiteral("Vantorel.store");
    locator.migrationSources = {QStringLiteral("default.store")};
    // The locator keeps only the address, so the schema has to outlive it.
    locator.schema = &makeModelSchema();
    return locator;
}

QString StoreLocator::directory() const
{
    return QDir(root).filePath(kFolderName);
}

QString StoreLocator::storeURL() const
{
    return QDir(directory()).filePath(storeName);
}

namespace {

// Why the store could not be opened, and whether that is damage: only a damaged store is set
// aside. A store out of reach (disk full, no access, locked, newer or foreign) stays put.
struct OpenFailure
{
    bool damaged = false;
    QString reason;
};

// SQLite reports a full disk as SQLITE_FULL on writes, but as an I/O error when it cannot
// grow its shared-memory file; a file system without room is the cause either way.
bool diskIsFull(const QString &path)
{
    // absolutePath() drops the last component, so the folder around the file is measured and the
    // file itself need not exist. To measure a folder directly, callers add "/." to it.
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    return storage.isValid() && storage.bytesAvailable() < kFullDiskBytes;
}

OpenFailure sqliteFailure(int code, const QString &description, const QString &store)
{
    // The low byte of an extended SQLite code is its primary code: a short read is 522, and 522 &
    // 0xff is 10, SQLITE_IOERR. The full-disk check comes first, so that an I/O error caused by
    // lack of room is not taken for damage.
    if ((code & 0xff) == SQLITE_IOERR && diskIsFull(store))
        return {false, QStringLiteral("The disk is full")};
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return {true, description};
    case SQLITE_FULL:
        return {false, QStringLiteral("The disk is full")};
    case SQLITE_READONLY:
        return {false, store + QStringLiteral(" is read-only")};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {false, store + QStringLiteral(" is in use by another program")};
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        return {false, QStringLiteral("Vantorel may not open ") + store};
    case SQLITE_IOERR:
        // These compare the whole code, because the low byte is the same for all I/O errors.
        if (code == SQLITE_IOERR_SHORT_READ)
            return {true, description}; // a truncated file
        if (code == SQLITE_IOERR_NOMEM)
            return {false, QStringLiteral("Not enough memory to open ") + store};
        return {false, QStringLiteral("The disk couldn't be read or written: ") + description};
    default:
        // A code not listed above does not count as damage, so the store stays where it is.
        return {false, description};
    }
}

// The first three codes already settle the question. The others depend on the SQLite error
// underneath; without one nothing proves damage, and the store is not moved.
OpenFailure classify(const StoreError &error, const QString &store)
{
    switch (error.code()) {
    case StoreError::Code::madeByNewerVersion:
        return {false, store + QStringLiteral(" was made by a newer version of Vantorel")};
    case StoreError::Code::belongsToAnotherProgram:
        return {false, store + QStringLiteral(" is not a Vantorel store")};
    case StoreError::Code::notAStore:
        return {true, error.localizedDescription()};
    default:
        break;
    }
    const auto &underlying = error.underlying();
    if (underlying && underlying->domain == QLatin1String("SQLite"))
        return sqliteFailure(int(underlying->code), underlying->description, store);
    return {false, error.localizedDescription()};
}

} // namespace

StoreResolution StoreLocator::resolve() const
{
    // Start-up must go on whatever fails below: anything unforeseen ends in memory, with the
    // store's files left as they are.
    try {
        return resolveOrThrow();
    } catch (const UserFacingError &error) {
        return inMemoryResolution(QStringLiteral("the store could not be opened: ")
                                  + error.message());
    } catch (const std::exception &error) {
        return inMemoryResolution(QStringLiteral("the store could not be opened: ")
                                  + QString::fromUtf8(error.what()));
    } catch (...) {
        return inMemoryResolution(QStringLiteral("the store could not be opened"));
    }
}

StoreResolution StoreLocator::resolveOrThrow() const
{
    const QString folder = directory();
    QString description;
    if (!files->createDirectory(folder, &description))
        return inMemoryResolution(QStringLiteral("couldn't create ") + folder + QStringLiteral(": ")
                                  + description);
    // The folder is probed before the store is touched, so a folder that can't be written to never
    // leads to a half-finished migration or set-aside.
    if (const auto reason = probeWritable()) {
        if (diskIsFull(folder + QStringLiteral("/.")))
            return leftInPlaceResolution(QStringLiteral("The disk is full"));
        return inMemoryResolution(*reason);
    }

    const QString store = storeURL();
    StoreHealth health = StoreHealth::ok();
    std::optional<LogCopy> logCopy;
    if (!files->exists(store)) {
        if (const auto legacy = findLegacyStore()) {
            // If the migration fails, its copies have been removed again, so the open further down
            // starts an empty store while the legacy files stay where they are.
            const auto reason = migrateLegacyStore(*legacy);
            health
                = reason ? StoreHealth::legacyUnreadable(*reason) : StoreHealth::migrated(*legacy);
        }
    } else {
        // Another program's file or a newer store is only looked at: not even its log is
        // copied.
        try {
            // Has to come before the log check and the open, since both may leave changes beside a
            // file that isn't ours.
            ModelContainer::recognise(store);
        } catch (const StoreError &error) {
            const OpenFailure failure = classify(error, store);
            // No log copy has been made yet, so there is none to clean up.
            return failedOpenResolution(failure.damaged, failure.reason, store, std::nullopt);
        }
        if (files->exists(store + QStringLiteral("-wal"))
            && writeAheadLogIsDamaged(store + QStringLiteral("-wal"))) {
            // SQLite would apply the log up to the damage and then delete it: keep a copy
            // first.
            logCopy = copyDamagedLogAside(store);
            // Opening now could lose the only full log, so without a copy the store is not opened
            // at all.
            if (!logCopy)
                return leftInPlaceResolution(
                    store
                    + QStringLiteral("'s write-ahead log is damaged and couldn't be copied aside"));
            health = StoreHealth::logSetAside(logCopy->path);
        }
    }

    OpenFailure failure;
    try {
        // With no file at the path this creates a fresh store. Only StoreError is handled here;
        // other exceptions go up to resolve().
        return {openContainer(store), health, store};
    } catch (const StoreError &error) {
        failure = classify(error, store);
    }
    return failedOpenResolution(failure.damaged, failure.reason, store, logCopy);
}

StoreResolution StoreLocator::failedOpenResolution(bool damaged, const QString &reason,
                                                   const QString &store,
                                                   const std::optional<LogCopy> &logCopy) const
{
    if (!damaged)
        return leftInPlaceResolution(reason);
    StoreResolution resolution = replaceDamagedStore(store);
    // The whole store went aside with its log: a copy made of that log just now adds nothing.
    const bool storeSetAside
        = resolution.health.kind() == StoreHealth::Case::recoveredFromCorruption;
    // All three conditions are needed: a copy from an earlier launch is kept, and so is a new one
    // when the store could not be moved, as it may then be the only spare.
    if (logCopy && logCopy->madeNow && storeSetAside)
        files->removeFile(logCopy->path);
    return resolution;
}

StoreResolution StoreLocator::replaceDamagedStore(const QString &store) const
{
    // Chosen once, before the first move, so that main file, log and shared-memory file end up
    // under the same name and can be moved back from it.
    const QString backup = freeSetAsideName(store);
    if (files->exists(store) && !moveStoreFiles(store, backup)) {
        // Half a store set aside is worse than none: put back what moved and keep it all.
        moveStoreFiles(backup, store);
        return leftInPlaceResolution(store
                                     + QStringLiteral(" is damaged and couldn't be moved aside"));
    }
    // Looks at the disk again: if there was no main file to move, nothing was set aside and the
    // health must not name a backup.
    const bool setAside = files->exists(backup);
    try {
        // The old files are out of the way, so this creates an empty store at the usual path.
        auto container = openContainer(store);
        const StoreHealth health = setAside ? StoreHealth::recoveredFromCorruption(backup)
                                            : StoreHealth::legacyUnreadable(QStringLiteral(
                                                "the database could not be opened or moved aside"));
        return {container, health, store};
    } catch (const StoreError &) {
        // The fresh store is of no use; the user's files go back where they were.
        if (setAside) {
            // moveFile refuses an existing target, so whatever the failed attempt created has to
            // go before the backup can return.
            for (const QString &suffix : storeFileSuffixes())
                files->removeFile(store + suffix);
            moveStoreFiles(backup, store);
        }
        return inMemoryResolution(QStringLiteral("the database at ") + store
                                  + QStringLiteral(" could not be opened or recreated"));
    }
}

QString StoreLocator::freeSetAsideName(const QString &store) const
{
    // Set-asides and log copies share one name space, so each takes a stamp with none of its
    // files there yet; a second one in the same second gets a number.
    const QString stamped = store + QStringLiteral(".corrupt-") + corruptTimestamp();
    // The first name tried is the bare stamp, then the stamp with -2, -3 and so on.
    for (int number = 1;; ++number) {
        const QString name
            = number == 1 ? stamped : stamped + QLatin1Char('-') + QString::number(number);
        // The name is free only if none of the three files exists. A log copy has no main file
        // beside it, so checking the main name alone would miss it and SQLite could later pair
        // that log with the wrong store.
        const bool taken
            = std::any_of(storeFileSuffixes().cbegin(), storeFileSuffixes().cend(),
                          [&](const QString &suffix) { return files->exists(name + suffix); });
        if (!taken)
            return name;
    }
}

bool StoreLocator::moveStoreFiles(const QString &from, const QString &to) const
{
    // Goes on after a failed move and skips files that aren't there. That is why the same call
    // with its arguments swapped undoes a partial move: files that never left are missing on the
    // other side and are passed over.
    bool movedAll = true;
    for (const QString &suffix : storeFileSuffixes()) {
        if (files->exists(from + suffix) && !files->moveFile(from + suffix, to + suffix))
            movedAll = false;
    }
    return movedAll;
}

std::optional<StoreLocator::LogCopy> StoreLocator::copyDamagedLogAside(const QString &store) const
{
    const QString log = store + QStringLiteral("-wal");
    // The false marks a copy this launch did not make, which failedOpenResolution() then leaves
    // alone.
    if (const auto earlier = earlierCopyOf(log))
        return LogCopy {*earlier, false};
    // The -wal ending keeps the copy within the pattern earlierCopyOf() searches for, and within
    // the names freeSetAsideName() treats as taken.
    const QString copy = freeSetAsideName(store) + QStringLiteral("-wal");
    QString description;
    if (!files->copyFile(log, copy, &description)) {
        qCWarning(lcStore) << "could not copy a damaged write-ahead log aside:" << description;
        return std::nullopt;
    }
    return LogCopy {copy, true};
}

std::optional<QString> StoreLocator::earlierCopyOf(const QString &log) const
{
    // A store that stays out of reach keeps its damaged log: one copy of it is enough.
    QFile current(log);
    // An unreadable log counts as having no earlier copy; the copy attempt that follows then
    // reports the error.
    if (!current.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = current.readAll();
    const QDir folder = QFileInfo(log).dir();
    const QString pattern = storeName + QStringLiteral(".corrupt-*-wal");
    for (const QString &name : folder.entryList({pattern}, QDir::Files | QDir::Hidden)) {
        QFile candidate(folder.filePath(name));
        // Comparing sizes first avoids reading candidates that can't match. Equal sizes are not
        // enough, so the bytes decide.
        if (candidate.size() == bytes.size() && candidate.open(QIODevice::ReadOnly)
            && candidate.readAll() == bytes)
            return candidate.fileName();
    }
    return std::nullopt;
}

StoreResolution StoreLocator::leftInPlaceResolution(const QString &reason) const
{
    // Builds the same in-memory container, then replaces the degraded health, since here a store
    // exists and was left untouched.
    StoreResolution resolution = inMemoryResolution(reason);
    resolution.health = StoreHealth::leftInPlace(reason);
    return resolution;
}

std::optional<QString> StoreLocator::probeWritable() const
{
    const QString folder = directory();
    const QString probe = QDir(folder).filePath(kWriteProbe);
    // Clears a probe left behind by a launch that was cut short.
    files->removeFile(probe);
    std::optional<QString> reason;
    QString description;
    // Creating the file is not proof enough: the flush to disk can still fail, for instance for
    // lack of room. An empty result means the folder is writable.
    if (!files->createFile(probe, QByteArrayLiteral("ok")))
        reason = folder + QStringLiteral(" is not writable");
    else if (!files->synchronizeFile(probe, &description))
        reason = folder + QStringLiteral(" is not writable: ") + description;
    files->removeFile(probe);
    return reason;
}

std::optional<QString> StoreLocator::findLegacyStore() const
{
    const QString store = QDir::cleanPath(storeURL());
    // The order of migrationSources is the order of preference, as the first existing file wins.
    // Paths are cleaned so that two spellings of the store's own path compare equal and it is
    // never taken for its own legacy.
    for (const QString &name : migrationSources) {
        const QString candidate = QDir::cleanPath(QDir(root).filePath(name));
        if (candidate == store)
            continue;
        if (files->exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> StoreLocator::migrateLegacyStore(const QString &legacyPath) const
{
    const QString store = storeURL();
    bool copiedAny = false;
    for (const QString &suffix : storeFileSuffixes()) {
        const QString source = legacyPath + suffix;
        const QString target = store + suffix;
        // A store that was closed properly may have no log or shared-memory file, so a missing one
        // is no error.
        if (!files->exists(source))
            continue;
        // copyFile never replaces a file, so a leftover at the target would make the migration
        // fail.
        files->removeFile(target);
        QString description;
        if (!files->copyFile(source, target, &description)) {
            // Drops the files copied so far as well: a main file without its log would open but
            // lack the latest changes.
            removeCopiedStoreFiles();
            return QStringLiteral("couldn't copy ") + QFileInfo(source).fileName()
                + QStringLiteral(": ") + description;
        }
        copiedAny = true;
    }
    if (!copiedAny)
        return QStringLiteral("no readable files at ") + legacyPath;

    try {
        // Read and write once; the container is closed again before the store is opened.
        const auto container = openContainer(store);
        ModelContext context(*container);
        // Counting shows that the copied table can be read; saving a row and then its removal
        // shows that it can be written. After the second save no probe row remains.
        context.count<Connection>();
        auto *probe = new Connection(kMigrationProbeName, DatabaseEngine::postgres, QString(), 0,
                                     QString(), QString(), SSLMode::prefer, true, QString());
        context.insert(probe);
        context.save();
        context.remove(probe);
        context.save();
    } catch (const StoreError &error) {
        // The container went out of scope when the exception left the try block, so it no longer
        // holds the files being removed.
        removeCopiedStoreFiles();
        return QStringLiteral("the copied database wouldn't accept writes: ")
            + error.localizedDescription();
    }
    return std::nullopt;
}

std::shared_ptr<ModelContainer> StoreLocator::openContainer(const QString &path) const
{
    return std::make_shared<ModelContainer>(*schema, ModelConfiguration::file(path));
}

std::optional<QString> StoreLocator::moveCorruptStoreAside(const QString &path) const
{
    if (!files->exists(path))
        return std::nullopt;
    const QString backup = freeSetAsideName(path);
    for (const QString &suffix : storeFileSuffixes()) {
        if (!files->exists(path + suffix))
            continue;
        if (!files->moveFile(path + suffix, backup + suffix))
            return std::nullopt;
    }
    return backup;
}

// Deletes whatever lies at the store's path, so it may only run while that can be nothing but
// copies. Migration meets this, as it starts only when no store exists.
void StoreLocator::removeCopiedStoreFiles() const
{
    for (const QString &suffix : storeFileSuffixes()) {
        if (files->exists(storeURL() + suffix))
            files->removeFile(storeURL() + suffix);
    }
}

namespace {

// The cases a launch can leave behind for a later one to tell; the others either recur on
// every launch or need no word.
const QList<std::pair<StoreHealth::Case, QString>> &keptCases()
{
    static const QList<std::pair<StoreHealth::Case, QString>> cases {
        {StoreHealth::Case::legacyUnreadable, QStringLiteral("legacyUnreadable")},
        {StoreHealth::Case::recoveredFromCorruption, QStringLiteral("recoveredFromCorruption")},
        {StoreHealth::Case::logSetAside, QStringLiteral("logSetAside")},
    };
    return cases;
}

// The names have to match those in keptCases(), because they are what is written to disk; changing
// one makes files kept by earlier launches unreadable.
std::optional<StoreHealth> healthOf(const QString &name, const QString &payload)
{
    if (name == QLatin1String("legacyUnreadable"))
        return StoreHealth::legacyUnreadable(payload);
    if (name == QLatin1String("recoveredFromCorruption"))
        return StoreHealth::recoveredFromCorruption(payload);
    if (name == QLatin1String("logSetAside"))
        return StoreHealth::logSetAside(payload);
    return std::nullopt;
}

} // namespace

void StoreLocator::rememberHealth(const StoreHealth &health) const
{
    const auto kept = std::find_if(keptCases().cbegin(), keptCases().cend(),
                                   [&](const auto &entry) { return entry.first == health.kind(); });
    // Other cases write nothing and also leave a health kept earlier in place.
    if (kept == keptCases().cend())
        return;
    const QByteArray bytes
        = QJsonDocument(QJsonObject {{QStringLiteral("case"), kept->second},
                                     {QStringLiteral("payload"), health.payload()}})
              .toJson(QJsonDocument::Compact);
    QString error;
    if (!PrivateFiles::writeFileAtomically(QDir(directory()).filePath(kRememberedHealth), bytes,
                                           &error))
        qCWarning(lcStore) << "could not keep the store's health for the next launch:" << error;
}

std::optional<StoreHealth> StoreLocator::rememberedHealth() const
{
    QFile file(QDir(directory()).filePath(kRememberedHealth));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 65536 bytes. Broken JSON gives an empty object, hence an empty case name,
    // which healthOf() answers with no health.
    const QJsonObject object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    return healthOf(object.value(QStringLiteral("case")).toString(),
                    object.value(QStringLiteral("payload")).toString());
}

std::optional<StoreHealth> StoreLocator::takeRememberedHealth() const
{
    // Read first, then removed, so a health is told once. A file that can't be understood is
    // removed as well and doesn't come back on each launch.
    auto health = rememberedHealth();
    const QString path = QDir(directory()).filePath(kRememberedHealth);
    if (files->exists(path))
        files->removeFile(path);
    return health;
}

StoreResolution StoreLocator::inMemoryResolution(const QString &reason) const
{
    try {
        // There is no file behind this container, so the resolution carries no store path.
        return {std::make_shared<ModelContainer>(*schema, ModelConfiguration::inMemory()),
                StoreHealth::degraded(reason), std::nullopt};
    } catch (const StoreError &error) {
        // This is the last fallback, with nothing left to run on. qFatal ends the program, so no
        // return is needed after it.
        qFatal("The in-memory store could not be created: %s", qPrintable(error.message()));
    }
}

} // namespace vantorel
