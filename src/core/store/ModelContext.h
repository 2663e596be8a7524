#pragma once

#include "FetchDescriptor.h"
#include "PersistentModel.h"
#include "StoreError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace vantorel {

class ModelContainer;

namespace detail {
class StoreDatabase;
}

// A main-thread view of a container's store: reads objects (one object per stored row),
// records inserts, changes and deletes, and writes them all at once on save. Fetches and
// counts see the unsaved changes. Deleting applies the relationship rules at once
// (nullify or cascade), so both sides of a relationship always agree.
class ModelContext : public QObject
{
    Q_OBJECT
public:
    explicit ModelContext(ModelContainer &container, QObject *parent = nullptr);
    ~ModelContext() override;

    const ModelSchema &schema() const { return *m_schema; }

    // Takes ownership; inserts the objects it is related to as well.
    void insert(PersistentModel *object);
    // Deletes the object, applying its delete rules now; the row goes on save.
    void remove(PersistentModel *object);
    bool hasChanges() const;
    // Writes every change in one transaction. On failure nothing is written, the changes
    // stay pending and StoreError (saveFailed) is thrown: also when a changed object's row
    // was deleted meanwhile through another connection to the file, and when another
    // connection holds the write lock longer than saveLockWaitMS.
    void save();
    // Saves run on the main thread: this is all they wait for another writer to finish.
    static constexpr int saveLockWaitMS = 250;
    // Drops every unsaved change: new objects leave the context, changed and deleted ones
    // get their stored values back.
    void rollback();
    // Drops the unsaved change of this one object (its insert, field changes or deletion);
    // every other object keeps its own. The objects its to-one fields named and name again
    // have it removed from or added back to their loaded to-many sides; nothing else of a
    // related object is put back.
    void revert(PersistentModel *object);

    // Throw StoreError (fetchFailed) when the store cannot be read.
    QList<PersistentModel *> fetch(const FetchDescriptor &descriptor);
    qint64 count(const FetchDescriptor &descriptor);

    template<typename Model>
    QList<Model *> fetch(const FetchDescriptor &descriptor = FetchDescriptor::of<Model>())
    {
        QList<Model *> typed;
        const QList<PersistentModel *> found = fetch(descriptor);
        typed.reserve(found.size());
        for (PersistentModel *object : found)
            typed.append(static_cast<Model *>(object));
        return typed;
    }
    template<typename Model>
    qint64 count()
    {
        return count(FetchDescriptor::of<Model>());
    }

Q_SIGNALS:
    // After every save, with the classes that it wrote.
    void didSave(const QList<const vantorel::ModelClass *> &classes);

private:
    friend class PersistentModel;

    struct ClassState
    {
        QHash<qint64, PersistentModel *> byKey;
        QList<PersistentModel *> inserted;
        QSet<PersistentModel *> changed;
        QList<PersistentModel *> deleted;
        bool hasPending() const { return !inserted.isEmpty() || !changed.isEmpty(); }
    };

    ClassState &stateOf(const ModelClass &modelClass);
    QString selectSQL(const ModelClass &modelClass) const;
    PersistentModel *materialize(const ModelClass &modelClass, sqlite3_stmt *stmt);
    QList<PersistentModel *> readRows(const ModelClass &modelClass, const QString &whereSQL,
                                      const QList<std::pair<FieldKind, QVariant>> &binds);
    PersistentModel *resolve(const ModelClass &modelClass, qint64 key);
    void loadMembers(const PersistentModel *owner, int index);
    void markChanged(PersistentModel *object);
    // Gives a stored object its committed field values back, listing each field it changes.
    static void restoreSnapshot(PersistentModel *object,
                                QList<std::pair<PersistentModel *, int>> &notifications);
    void forget(PersistentModel *object);
    void beginWrite();
    void writeRow(PersistentModel *object, bool isNew,
                  const QHash<PersistentModel *, qint64> &keys);

    std::shared_ptr<detail::StoreDatabase> m_db;
    const ModelSchema *m_schema;
    std::vector<ClassState> m_classes;
    bool m_tearingDown = false;
};

} // namespace vantorel
