#pragma once

#include "ModelSchema.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace vantorel {

class ModelContext;

// Base of the stored model classes. An object holds its field values in declaration order,
// notifies each change through its typed signal (and fieldChanged), and belongs to at most
// one ModelContext. Within a context one stored row is one object, so two pointers are
// "equal" exactly when they denote the same stored object.
//
// Objects made by a creator are not in a store until inserted; the context then owns them
// (as their QObject parent). Relating an object to one in a context inserts it there too.
class PersistentModel : public QObject
{
    Q_OBJECT
public:
    ~PersistentModel() override;

    const ModelClass &modelClass() const { return *m_class; }
    // The context the object was inserted into or read from; null while not in a store.
    ModelContext *modelContext() const { return m_context; }
    // The stored row's key; absent until the object has been saved.
    std::optional<qint64> persistentID() const;
    // Deleted from its context (saved or not).
    bool isDeleted() const { return m_state == State::deleted || m_state == State::detached; }
    // Inserted into its context and not saved yet.
    bool isInserted() const { return m_state == State::inserted; }

    // A field's value by index, as the store keeps it (attributes only).
    QVariant fieldValue(int index) const { return m_values[std::size_t(index)]; }

Q_SIGNALS:
    void fieldChanged(int fieldIndex);

protected:
    explicit PersistentModel(const ModelClass &modelClass);

    template<typename T>
    T value(int index) const
    {
        return m_values[std::size_t(index)].template value<T>();
    }
    template<typename T>
    std::optional<T> optionalValue(int index) const
    {
        const QVariant &v = m_values[std::size_t(index)];
        if (!v.isValid())
            return std::nullopt;
        return v.template value<T>();
    }
    template<typename T>
    void setOptionalValue(int index, const std::optional<T> &v)
    {
        setValue(index, v ? QVariant::fromValue(*v) : QVariant());
    }
    // Stores and notifies only when the value differs.
    void setValue(int index, const QVariant &value);

    PersistentModel *toOne(int index) const;
    void setToOne(int index, PersistentModel *target);
    QList<PersistentModel *> toMany(int index) const;
    template<typename Member>
    QList<Member *> toManyAs(int index) const
    {
        QList<Member *> members;
        for (PersistentModel *member : toMany(index))
            members.append(static_cast<Member *>(member));
        return members;
    }

    // Emits the typed change signal of one field.
    virtual void emitFieldSignal(int index) = 0;

private:
    friend class ModelContext;

    enum class State {
        unmanaged, // made by a creator, not inserted
        inserted, // inserted, not saved yet
        persisted, // a stored row
        deleted, // deleted, not saved yet
        detached, // gone from the store (deleted and saved, or dropped by a rollback)
    };

    struct Relationship
    {
        // To-one: the related object, or the stored key of one not read yet (0 for none).
        QPointer<PersistentModel> object;
        qint64 faultKey = 0;
        // To-many: the members, once read from the store.
        bool loaded = true;
        QList<QPointer<PersistentModel>> members;
    };

    // Committed values of a stored object, kept from its first change until it is saved
    // or rolled back.
    struct Snapshot
    {
        std::vector<QVariant> values;
        std::vector<qint64> toOneKeys;
    };

    Relationship &relationship(int index) const
    {
        return m_relationships[std::size_t(m_class->relationshipSlot(index))];
    }
    qint64 toOneKey(int index) const;
    void willChange();
    void notify(int index);
    void addMember(int index, PersistentModel *member);
    void removeMember(int index, PersistentModel *member);
    // Forgets every related object without notifying (the context is going away).
    void dropRelationships();

    const ModelClass *m_class;
    ModelContext *m_context = nullptr;
    State m_state = State::unmanaged;
    qint64 m_key = 0;
    std::vector<QVariant> m_values;
    mutable std::vector<Relationship> m_relationships;
    std::unique_ptr<Snapshot> m_snapshot;
};

// What a guard held across a wait asks: the object is null (its context went), or deleted from
// its context, saved or not. A context keeps its objects alive, so a pointer alone cannot say.
inline bool isGone(const PersistentModel *object)
{
    return !object || object->isDeleted();
}

} // namespace vantorel
