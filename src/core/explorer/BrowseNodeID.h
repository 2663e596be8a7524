/*
 * Gives each browse-tree row a comparable, hashable key. The static factories are the way to make
 * a key for a given case: they set the case and the one or two fields it uses, through the private
 * with... helpers where an id is needed. Readers check nodeCase() first and then call the accessor
 * that belongs to that case. Equality and hashing run over all fields, which works because unused
 * ones keep their defaults.
 */
#pragma once

#include "core/database/SchemaKind.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace vantorel {

// The identity of one browse-tree row, used as the row key and as an element of the set of
// expanded rows. Kind groups carry their schema's id, so each schema's groups expand alone.
class BrowseNodeID
{
public:
    enum class Case {
        savedQueriesGroup,
        savedQuery,
        boardsGroup,
        board,
        schema,
        relationGroup,
        relation,
        routineGroup,
        routine,
        typeGroup,
        type,
        extensionsGroup,
        ext,
    };

    static BrowseNodeID savedQueriesGroup() { return BrowseNodeID(Case::savedQueriesGroup); }
    static BrowseNodeID savedQuery(const QUuid &id) { return withUuid(Case::savedQuery, id); }
    static BrowseNodeID boardsGroup() { return BrowseNodeID(Case::boardsGroup); }
    static BrowseNodeID board(const QUuid &id) { return withUuid(Case::board, id); }
    static BrowseNodeID schema(qint64 id) { return withObject(Case::schema, id); }
    static BrowseNodeID relationGroup(qint64 schema, RelationKind kind)
    {
        // The three kind enums share one int field. Equal numbers from different enums cannot
        // clash, since the group's case is compared too.
        return withGroup(Case::relationGroup, schema, int(kind));
    }
    static BrowseNodeID relation(qint64 id) { return withObject(Case::relation, id); }
    static BrowseNodeID routineGroup(qint64 schema, RoutineKind kind)
    {
        return withGroup(Case::routineGroup, schema, int(kind));
    }
    static BrowseNodeID routine(qint64 id) { return withObject(Case::routine, id); }
    static BrowseNodeID typeGroup(qint64 schema, TypeKind kind)
    {
        return withGroup(Case::typeGroup, schema, int(kind));
    }
    static BrowseNodeID type(qint64 id) { return withObject(Case::type, id); }
    static BrowseNodeID extensionsGroup() { return BrowseNodeID(Case::extensionsGroup); }
    static BrowseNodeID ext(const QString &name)
    {
        BrowseNodeID id(Case::ext);
        id.m_name = name;
        return id;
    }

    Case nodeCase() const { return m_case; }
    // The object id of a schema or object row, the schema id of a kind group.
    qint64 objectID() const { return m_object; }
    QUuid uuid() const { return m_uuid; }
    QString extensionName() const { return m_name; }
    // The casts are unchecked: on a row that is not a relation group this yields whatever number
    // m_kind holds, 0 by default. The same goes for the two accessors below.
    RelationKind relationKind() const { return RelationKind(m_kind); }
    RoutineKind routineKind() const { return RoutineKind(m_kind); }
    TypeKind typeKind() const { return TypeKind(m_kind); }

    friend bool operator==(const BrowseNodeID &, const BrowseNodeID &) = default;
    friend size_t qHash(const BrowseNodeID &id, size_t seed = 0) noexcept
    {
        // Covers the same fields as operator==, so equal ids hash alike; a field added to the
        // class belongs here too.
        return qHashMulti(seed, int(id.m_case), id.m_object, id.m_kind, id.m_uuid, id.m_name);
    }

private:
    // Private, so a key cannot be made from outside with a case but without its id.
    explicit BrowseNodeID(Case c) : m_case(c) { }
    static BrowseNodeID withUuid(Case c, const QUuid &uuid)
    {
        BrowseNodeID id(c);
        id.m_uuid = uuid;
        return id;
    }
    static BrowseNodeID withObject(Case c, qint64 object)
    {
        BrowseNodeID id(c);
        id.m_object = object;
        return id;
    }
    static BrowseNodeID withGroup(Case c, qint64 schema, int kind)
    {
        BrowseNodeID id = withObject(c, schema);
        id.m_kind = kind;
        return id;
    }

    Case m_case;
    qint64 m_object = 0;
    int m_kind = 0;
    QUuid m_uuid;
    QString m_name;
};

} // namespace vantorel
