/*
 * Works out which slot each relationship field uses, which field is its inverse and in what order
 * new rows can be written. A class description reads only its own fields while being built and
 * finds an inverse on first request. The schema constructor does follow target(), comparing class
 * descriptions by address.
 */
#include "ModelSchema.h"

#include "Board.h"
#include "BoardTile.h"
#include "Connection.h"
#include "ConnectionGroup.h"
#include "LLMSettings.h"
#include "SavedQuery.h"

namespace vantorel {

namespace {
// Differs from -1, which marks plain fields here and is also what indexOf returns for an unknown
// name.
constexpr int kUnresolved = -2;
}

ModelClass::ModelClass(QString name, QList<FieldDescriptor> fields,
                       std::function<PersistentModel *()> makeEmpty)
    : m_name(std::move(name)),
      m_fields(std::move(fields)),
      m_makeEmpty(std::move(makeEmpty)),
      m_slots(std::size_t(m_fields.size()), -1),
      m_inverses(std::size_t(m_fields.size()), -1)
{
    // Fields of kinds text, toOne, text, toMany get slots -1, 0, -1, 1 and a count of 2.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].isRelationship()) {
            m_slots[std::size_t(i)] = m_relationshipCount++;
            m_inverses[std::size_t(i)] = kUnresolved;
        }
    }
}

int ModelClass::indexOf(const QString &fieldName) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name == fieldName)
            return i;
    }
    return -1;
}

int ModelClass::inverseIndex(int fieldIndex) const
{
    // Held by reference so that the lookup below is stored in the mutable cache and done once per
    // field.
    int &inverse = m_inverses[std::size_t(fieldIndex)];
    if (inverse == kUnresolved) {
        const FieldDescriptor &f = m_fields.at(fieldIndex);
        inverse = f.target().indexOf(f.inverse);
        Q_ASSERT(inverse >= 0);
    }
    return inverse;
}

ModelSchema::ModelSchema(QList<const ModelClass *> classes, QVersionNumber version)
    : m_classes(std::move(classes)), m_version(std::move(version))
{
    // Repeatedly take the classes whose to-one targets are all placed already.
    QList<const ModelClass *> pending = m_classes;
    while (!pending.isEmpty()) {
        const qsizetype before = pending.size();
        for (auto it = pending.begin(); it != pending.end();) {
            bool ready = true;
            for (const FieldDescriptor &f : (*it)->fields()) {
                // A class pointing at itself must not wait for itself, or it could never be
                // placed. Classes placed earlier in the same pass already count.
                if (f.kind == FieldKind::toOne && &f.target() != *it
                    && !m_insertionOrder.contains(&f.target()))
                    ready = false;
            }
            if (ready) {
                m_insertionOrder.append(*it);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        Q_ASSERT(pending.size() < before);
        // A pass that places nothing means a to-one cycle or a target outside the list. Where
        // asserts are compiled out, the rest is appended in listed order so that the loop ends.
        if (pending.size() == before) {
            m_insertionOrder.append(pending);
            break;
        }
    }
}

const ModelSchema &makeModelSchema()
{
    static const ModelSchema schema(
        {&Connection::staticModelClass(), &ConnectionGroup::staticModelClass(),
         &LLMSettings::staticModelClass(), &SavedQuery::staticModelClass(),
         &Board::staticModelClass(), &BoardTile::staticModelClass()},
        QVersionNumber(1, 0, 0));
    return schema;
}

} // namespace vantorel
