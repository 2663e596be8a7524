#pragma once

#include "ModelContainer.h"
#include "ModelSchema.h"
#include "StoreFileManager.h"
#include "StoreHealth.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace vantorel {

// The outcome of opening the store at start-up: the container everyone uses, what happened
// and the store's main file (absent for a store in memory).
struct StoreResolution
{
    std::shared_ptr<ModelContainer> container;
    StoreHealth health;
    std::optional<QString> url;
};

// The suffixes of a store's files, in the order every file operation walks them: the main
// file, then "-wal", then "-shm".
const QStringList &storeFileSuffixes();

// The current time in UTC as "yyyyMMdd-HHmmss", the stamp of a set-aside store.
QString corruptTimestamp(const QDateTime &now = QDateTime::currentDateTimeUtc());

// Finds, opens and repairs the store. Resolution never fails: a store that cannot be used
// is migrated, set aside or replaced by one in memory, and the health says which.
struct StoreLocator
{
    QString root;
    QString storeName;
    QStringList migrationSources;
    const ModelSchema *schema = nullptr;
    std::shared_ptr<StoreFileManager> files = StoreFileManager::standard();

    // "Vantorel.store" in the "Vantorel" folder of Application Support, with the legacy
    // "default.store" directly in Application Support.
    static StoreLocator defaultLocator();

    QString directory() const;
    QString storeURL() const;

    StoreResolution resolve() const;
    // Absent when the folder is writable, else why not.
    std::optional<QString> probeWritable() const;
    std::optional<QString> findLegacyStore() const;
    // Absent on success, else why the copy could not be used.
    std::optional<QString> migrateLegacyStore(const QString &legacyPath) const;
    // Throws StoreError when the store cannot be opened.
    std::shared_ptr<ModelContainer> openContainer(const QString &path) const;
    // The set-aside main file, or absent when nothing was there or a move failed.
    std::optional<QString> moveCorruptStoreAside(const QString &path) const;
    void removeCopiedStoreFiles() const;
    StoreResolution inMemoryResolution(const QString &reason) const;

    // A launch that opens no window (the export) may set the store aside: what it found is
    // kept in the store folder until a windowed launch has shown it.
    void rememberHealth(const StoreHealth &health) const;
    // The kept health, if any; the take also removes it.
    std::optional<StoreHealth> rememberedHealth() const;
    std::optional<StoreHealth> takeRememberedHealth() const;

private:
    // A copy of a damaged write-ahead log, made by this launch or found from an earlier one.
    struct LogCopy
    {
        QString path;
        bool madeNow = false;
    };

    StoreResolution resolveOrThrow() const;
    StoreResolution failedOpenResolution(bool damaged, const QString &reason, const QString &store,
                                         const std::optional<LogCopy> &logCopy) const;
    StoreResolution replaceDamagedStore(const QString &store) const;
    StoreResolution leftInPlaceResolution(const QString &reason) const;
    std::optional<LogCopy> copyDamagedLogAside(const QString &store) const;
    // The copy of log already beside it, byte for byte, if an earlier launch made one.
    std::optional<QString> earlierCopyOf(const QString &log) const;
    // "<store>.corrupt-<UTC stamp>", numbered when any file of that name is already there.
    QString freeSetAsideName(const QString &store) const;
    // Moves a store's main and side files; false when any that exists did not move.
    bool moveStoreFiles(const QString &from, const QString &to) const;
};

} // namespace vantorel
