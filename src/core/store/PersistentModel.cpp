/*
 * Holds one object's field values and its relationships, and keeps the two sides of a relationship
 * in step. A to-one is either a pointer or the key of a row not read yet; a to-many list is filled
 * through the context on first read. Setters call willChange before they touch anything, so that
 * the snapshot keeps the committed state, then assign and notify.
 */
#include "PersistentModel.h"

#include "ModelContext.h"
#include "StoreDatabase.h"

namespace vantorel {

PersistentModel::PersistentModel(const ModelClass &modelClass)
    : m_class(&modelClass),
      m_values(std::size_t(modelClass.fieldCount())),
      m_relationships(std::size_t(modelClass.relationshipCount()))
{
    for (int i = 0; i < modelClass.fieldCount(); ++i) {
        const FieldDescriptor &field = modelClass.field(i);
        if (field.isRelationship())
            continue;
        // An optional field without a default stays an invalid QVariant, which is how an absent
        // value is held.
        if (field.defaultValue.isValid())
            m_values[std::size_t(i)] = detail::canonicalValue(field.kind, field.defaultValue);
        else if (!field.optional)
            m_values[std::size_t(i)] = detail::zeroValue(field.kind);
    }
}

PersistentModel::~PersistentModel()
{
    if (m_context)
        m_context->forget(this);
    // Nothing may point at an object that is gone.
    for (int i = 0; i < m_class->fieldCount(); ++i) {
        const FieldKind kind = m_class->field(i).kind;
        if (kind == FieldKind::toOne) {
            // Reads the pointer directly, since toOne() could fetch a row from the store just to
            // detach from it.
            if (PersistentModel *target = relationship(i).object)
                target->removeMember(m_class->inverseIndex(i), this);
        } else if (kind == FieldKind::toMany) {
            const int inverse = m_class->inverseIndex(i);
            for (const QPointer<PersistentModel> &member : relationship(i).members) {
                // A member may already point at another object, so only a pointer to this one is
                // cleared.
                if (member && member->relationship(inverse).object == this)
                    member->relationship(inverse).object = nullptr;
            }
        }
    }
}

std::optional<qint64> PersistentModel::persistentID() const
{
    // Key 0 stands for an object that has no stored row key.
    if (m_key == 0)
        return std::nullopt;
    return m_key;
}

void PersistentModel::willChange()
{
    // Only the first change after the committed state takes a snapshot; later ones must not
    // overwrite it with unsaved values.
    if (m_state == State::persisted && !m_snapshot) {
        auto snapshot = std::make_unique<Snapshot>();
        snapshot->values = m_values;
        for (int i = 0; i < m_class->fieldCount(); ++i) {
            // Keys are packed in field order, one per to-one: fields text, toOne, toMany, toOne
            // give two entries, not four.
            if (m_class->field(i).kind == FieldKind::toOne)
                snapshot->toOneKeys.push_back(toOneKey(i));
        }
        m_snapshot = std::move(snapshot);
    }
    if (m_context && m_state == State::persisted)
        m_context->markChanged(this);
}

void PersistentModel::notify(int index)
{
    emitFieldSignal(index);
    Q_EMIT fieldChanged(index);
}

void PersistentModel::setValue(int index, const QVariant &value)
{
    QVariant &current = m_values[std::size_t(index)];
    // Validity is compared as well, so that an absent value never passes for an empty or zero one.
    // An equal value leaves the object unmarked and sends no signal.
    if (current.isValid() == value.isValid() && current == value)
        return;
    willChange();
    current = value;
    notify(index);
}

qint64 PersistentModel::toOneKey(int index) const
{
    // Gives the key without reading the target's row. The result is 0 when there is no target or
    // the target has no key yet.
    const Relationship &rel = relationship(index);
    if (rel.object)
        return rel.object->m_key;
    return rel.faultKey;
}

PersistentModel *PersistentModel::toOne(int index) const
{
    Relationship &rel = relationship(index);
    // Without a context the key is kept, so a later call can still resolve it.
    if (!rel.object && rel.faultKey != 0 && m_context) {
        rel.object = m_context->resolve(m_class->field(index).target(), rel.faultKey);
        rel.faultKey = 0;
    }
    return rel.object;
}

void PersistentModel::setToOne(int index, PersistentModel *target)
{
    // Resolving first lets the old target be told, and makes setting the object already stored
    // under an unread key a no-op.
    PersistentModel *old = toOne(index);
    if (old == target)
        return;
    const int inverse = m_class->inverseIndex(index);
    willChange();
    Relationship &rel = relationship(index);
    rel.object = target;
    rel.faultKey = 0;
    if (old)
        old->removeMember(inverse, this);
    if (target) {
        // Whichever side is in a context brings the other one in, so a related pair is not split
        // between stored and loose objects.
        if (m_context && !target->m_context)
            m_context->insert(target);
        else if (!m_context && target->m_context)
            target->m_context->insert(this);
        target->addMember(inverse, this);
    }
    notify(index);
}

QList<PersistentModel *> PersistentModel::toMany(int index) const
{
    Relationship &rel = relationship(index);
    if (!rel.loaded && m_context)
        m_context->loadMembers(this, index);
    rel.loaded = true;
    QList<PersistentModel *> members;
    members.reserve(rel.members.size());
    // Members destroyed since loading have become null pointers and are left out.
    for (const QPointer<PersistentModel> &member : std::as_const(rel.members)) {
        if (member)
            members.append(member.data());
    }
    return members;
}

void PersistentModel::addMember(int index, PersistentModel *member)
{
    Relationship &rel = relationship(index);
    // A list not loaded yet is left alone, because a lone entry would not be the full membership.
    // No willChange is needed: the to-many side has no column, and the change is recorded on the
    // member's to-one.
    if (rel.loaded && !rel.members.contains(member))
        rel.members.append(member);
    notify(index);
}

void PersistentModel::dropRelationships()
{
    // Clears this side only, without signals or updates to related objects. The loaded flags stay,
    // so a list that was loaded now reads as empty.
    for (Relationship &rel : m_relationships) {
        rel.object = nullptr;
        rel.faultKey = 0;
        rel.members.clear();
    }
}

void PersistentModel::removeMember(int index, PersistentModel *member)
{
    Relationship &rel = relationship(index);
    rel.members.removeAll(member);
    notify(index);
}

} // namespace vantorel
