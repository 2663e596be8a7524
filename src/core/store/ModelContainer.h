#pragma once

#include "ModelContext.h"
#include "ModelSchema.h"

#include <QString>
#include <memory>
#include <optional>

namespace vantorel {

namespace detail {
class StoreDatabase;
}

// Where a container keeps its store: a file (in WAL mode, so the store is the file plus its
// "-wal" and "-shm" side files) or memory only.
struct ModelConfiguration
{
    std::optional<QString> path;

    static ModelConfiguration file(const QString &path) { return {path}; }
    static ModelConfiguration inMemory() { return {}; }
    bool isStoredInMemoryOnly() const { return !path.has_value(); }
};

// An open store for one schema. Opening reads the whole file, so a damaged file, a file of
// something else or a store of a newer version fails here rather than at the first fetch.
// New stores get their tables through numbered migrations.
class ModelContainer
{
public:
    // Throws StoreError (openFailed or notAStore).
    ModelContainer(const ModelSchema &schema, const ModelConfiguration &configuration);
    ~ModelContainer();
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    const ModelSchema &schema() const { return *m_schema; }
    const ModelConfiguration &configuration() const { return m_configuration; }
    // The context of the main thread, made on first use.
    ModelContext &mainContext();

    // Throws StoreError when the file at path is empty (damage), another program's or a newer
    // version's; changes nothing, and creates no side file. A missing file passes.
    static void recognise(const QString &path);

    // The identification every store of ours carries in its header.
    static constexpr qint32 applicationID = 0x56544C52; // "VTLR"

private:
    friend class ModelContext;

    const ModelSchema *m_schema;
    ModelConfiguration m_configuration;
    std::shared_ptr<detail::StoreDatabase> m_db;
    std::unique_ptr<ModelContext> m_mainContext;
};

} // namespace vantorel
