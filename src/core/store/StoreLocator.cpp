#include "StoreLocator.h"

#include "Connection.h"
#include "core/platform/AppPaths.h"
#include "core/platform/Logging.h"
#include "core/platform/UserFacingError.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace vantorel {

namespace {

const QString kFolderName = QStringLiteral("Vantorel");
const QString kWriteProbe = QStringLiteral(".vantorel-write-probe");
const QString kMigrationProbeName = QStringLiteral("__vantorel_migration_probe__");
constexpr unsigned int kCopiedStoreMode = 0644;

} // namespace

const QStringList &storeFileSuffixes()
{
    static const QStringList suffixes {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return suffixes;
}

QString corruptTimestamp(const QDateTime &now)
{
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

StoreResolution StoreLocator::resolve() const
{
    // Start-up must go on whatever fails below: anything unforeseen ends in memory, with the
    // store's files left as they are.
    try {
        return resolveSteps();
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

StoreResolution StoreLocator::resolveSteps() const
{
    const QString folder = directory();
    QString description;
    if (!files->createDirectory(folder, &description))
        return inMemoryResolution(QStringLiteral("couldn't create ") + folder + QStringLiteral(": ")
                                  + description);
    if (const auto reason = probeWritable())
        return inMemoryResolution(*reason);

    const QString store = storeURL();
    StoreHealth health = StoreHealth::ok();
    if (!files->exists(store)) {
        if (const auto legacy = findLegacyStore()) {
            const auto reason = migrateLegacyStore(*legacy);
            health
                = reason ? StoreHealth::legacyUnreadable(*reason) : StoreHealth::migrated(*legacy);
        }
    }

    try {
        return {openContainer(store), health, store};
    } catch (const StoreError &) {
        // Not shown: what the user needs to know is what was done about it.
    }

    const auto setAside = moveCorruptStoreAside(store);
    // Side files left behind by a failed move belong to the damaged store; opening a fresh
    // store beside them would let WAL recovery replay their pages into it.
    for (const QString &suffix : storeFileSuffixes().mid(1)) {
        const QString leftover = store + suffix;
        if (files->exists(leftover) && !files->removeFile(leftover)) {
            qCWarning(lcStore) << "could not remove a side file of the damaged store";
            return inMemoryResolution(QStringLiteral("the database at ") + store
                                      + QStringLiteral(" could not be opened or recreated"));
        }
    }
    try {
        auto container = openContainer(store);
        health = setAside ? StoreHealth::recoveredFromCorruption(*setAside)
                          : StoreHealth::legacyUnreadable(
                              QStringLiteral("the database could not be opened or moved aside"));
        return {container, health, store};
    } catch (const StoreError &) {
        return inMemoryResolution(QStringLiteral("the database at ") + store
                                  + QStringLiteral(" could not be opened or recreated"));
    }
}

std::optional<QString> StoreLocator::probeWritable() const
{
    const QString folder = directory();
    const QString probe = QDir(folder).filePath(kWriteProbe);
    files->removeFile(probe);
    std::optional<QString> reason;
    QString description;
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
        if (!files->exists(source))
            continue;
        files->removeFile(target);
        QString description;
        if (!files->copyFile(source, target, &description)) {
            removeCopiedStoreFiles();
            return QStringLiteral("couldn't copy ") + QFileInfo(source).fileName()
                + QStringLiteral(": ") + description;
        }
        copiedAny = true;
    }
    if (!copiedAny)
        return QStringLiteral("no readable files at ") + legacyPath;
    for (const QString &suffix : storeFileSuffixes()) {
        if (files->exists(store + suffix))
            files->setPermissions(store + suffix, kCopiedStoreMode);
    }

    try {
        // Read and write once; the container is closed again before the store is opened.
        const auto container = openContainer(store);
        ModelContext context(*container);
        context.count<Connection>();
        auto *probe = new Connection(kMigrationProbeName, DatabaseEngine::postgres, QString(), 0,
                                     QString(), QString(), SSLMode::prefer, true, QString());
        context.insert(probe);
        context.save();
        context.remove(probe);
        context.save();
    } catch (const StoreError &error) {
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
    const QString backup = path + QStringLiteral(".corrupt-") + corruptTimestamp();
    for (const QString &suffix : storeFileSuffixes()) {
        if (!files->exists(path + suffix))
            continue;
        if (!files->moveFile(path + suffix, backup + suffix))
            return std::nullopt;
    }
    return backup;
}

void StoreLocator::removeCopiedStoreFiles() const
{
    for (const QString &suffix : storeFileSuffixes()) {
        if (files->exists(storeURL() + suffix))
            files->removeFile(storeURL() + suffix);
    }
}

StoreResolution StoreLocator::inMemoryResolution(const QString &reason) const
{
    try {
        return {std::make_shared<ModelContainer>(*schema, ModelConfiguration::inMemory()),
                StoreHealth::degraded(reason), std::nullopt};
    } catch (const StoreError &error) {
        qFatal("The in-memory store could not be created: %s", qPrintable(error.message()));
    }
}

} // namespace vantorel
