#pragma once

#include "core/database/ExtensionInfo.h"
#include "core/database/RelationInfo.h"
#include "core/database/RoutineInfo.h"
#include "core/database/TypeInfo.h"
#include "core/editor/SavedQuerySummary.h"
#include "core/store/BoardSummary.h"

#include <QString>
#include <variant>

namespace vantorel {

// Any object the schema explorer lists, searches, shows or opens: a catalogue object of the
// connection or a piece of its saved work. Equal when the same case with equal payloads; two
// values of one database object that differ in a field (a refreshed comment) still share `id`.
class SchemaObject
{
public:
    // Cases in declaration order; the index of each matches the payload's place in Payload.
    enum class Case { relation, routine, type, ext, savedQuery, board };
    using Payload = std::variant<RelationInfo, RoutineInfo, TypeInfo, ExtensionInfo,
                                 SavedQuerySummary, BoardSummary>;

    SchemaObject(RelationInfo relation) : m_payload(std::move(relation)) { }
    SchemaObject(RoutineInfo routine) : m_payload(std::move(routine)) { }
    SchemaObject(TypeInfo type) : m_payload(std::move(type)) { }
    SchemaObject(ExtensionInfo extension) : m_payload(std::move(extension)) { }
    SchemaObject(SavedQuerySummary savedQuery) : m_payload(std::move(savedQuery)) { }
    SchemaObject(BoardSummary board) : m_payload(std::move(board)) { }

    Case objectCase() const { return Case(m_payload.index()); }
    const Payload &payload() const { return m_payload; }

    // The payload of that case, or null for any other case.
    const RelationInfo *relation() const { return std::get_if<RelationInfo>(&m_payload); }
    const RoutineInfo *routine() const { return std::get_if<RoutineInfo>(&m_payload); }
    const TypeInfo *type() const { return std::get_if<TypeInfo>(&m_payload); }
    const ExtensionInfo *ext() const { return std::get_if<ExtensionInfo>(&m_payload); }
    const SavedQuerySummary *savedQuery() const
    {
        return std::get_if<SavedQuerySummary>(&m_payload);
    }
    const BoardSummary *board() const { return std::get_if<BoardSummary>(&m_payload); }

    // The identity text lists key rows by: "r16384", "f-12", "eplpgsql", "q" + upper-case UUID.
    QString id() const;
    QString name() const;
    // The schema for catalogue objects, the shortcut of a saved query, empty for a board.
    QString subtitle() const;
    QString kindLabel() const;
    QString iconName() const;
    // Search bonus of the objects one opens: 200, else 0.
    int kindBonus() const;
    // Tables, views, foreign tables, saved queries and boards open as tabs; the rest only show.
    bool isOpenable() const;

    friend bool operator==(const SchemaObject &, const SchemaObject &) = default;

private:
    Payload m_payload;
};

size_t qHash(const SchemaObject &object, size_t seed = 0);

// The icon of each kind, shared by the search hits and the browse tree's kind groups.
QString relationIconName(RelationKind kind);
QString routineIconName(RoutineKind kind);
QString typeIconName(TypeKind kind);

} // namespace vantorel
