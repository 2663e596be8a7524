/*
 * Derives an explorer object's identity, texts, icon, search bonus and hash from the one payload
 * it holds, by visiting the variant with a lambda per payload type. Where several types share an
 * answer, a generic lambda takes them, and a lambda for the exact type wins over it. Icons of
 * relations, routines and types come from free functions that need only the kind, so they work
 * without an object. Nothing is cached: each call visits the payload again.
 */
#include "SchemaObject.h"

#include "core/platform/UuidText.h"

namespace vantorel {

namespace {

// Merges several lambdas into one callable by inheriting from each of them. The using declaration
// puts their call operators into one overload set; without it a call would be ambiguous between
// the bases. std::visit needs a match for each alternative, so a payload type added to the variant
// stops compilation wherever no lambda, exact or generic, accepts it.
template<typename... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Lets the base types be deduced from the lambdas listed in the braces.
template<typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Works by exclusion: a relation kind added later opens as a tab unless it is ruled out here.
bool opensAsTab(RelationKind kind)
{
    return kind != RelationKind::sequence;
}

} // namespace

// The leading letter keeps cases apart whose numbers may coincide: relation 5 gives "r5", type 5
// gives "t5". Each case therefore needs a letter of its own.
QString SchemaObject::id() const
{
    return std::visit(
        Overloaded {
            [](const RelationInfo &r) { return QLatin1Char('r') + QString::number(r.id); },
            [](const RoutineInfo &r) { return QLatin1Char('f') + QString::number(r.id); },
            [](const TypeInfo &t) { return QLatin1Char('t') + QString::number(t.id); },
            [](const ExtensionInfo &e) { return QLatin1Char('e') + e.id; },
            [](const SavedQuerySummary &q) { return QLatin1Char('q') + uuidText(q.id); },
            [](const BoardSummary &b) { return QLatin1Char('b') + uuidText(b.id); },
        },
        m_payload);
}

QString SchemaObject::name() const
{
    // An extension is named by its id; the generic lambda requires a name member of the other five
    // payload types.
    return std::visit(Overloaded {
                          [](const ExtensionInfo &e) { return e.id; },
                          [](const auto &other) { return other.name; },
                      },
                      m_payload);
}

QString SchemaObject::subtitle() const
{
    // std::visit requires the same return type from each lambda, hence QString() for a board
    // instead of a literal. A saved query without a shortcut also gives an empty string, which
    // adds no characters to the subtitle part of a search.
    return std::visit(Overloaded {
                          [](const SavedQuerySummary &q) { return q.shortcut.value_or(QString()); },
                          [](const BoardSummary &) { return QString(); },
                          [](const auto &other) { return other.schema; },
                      },
                      m_payload);
}

QString SchemaObject::kindLabel() const
{
    return std::visit(Overloaded {
                          [](const RelationInfo &r) {
                              switch (r.kind) {
                              case RelationKind::table:
                              case RelationKind::partitionedTable:
                                  return QStringLiteral("table");
                              case RelationKind::view:
                                  return QStringLiteral("view");
                              case RelationKind::materializedView:
                                  return QStringLiteral("mat. view");
                              case RelationKind::sequence:
                                  return QStringLiteral("sequence");
                              case RelationKind::foreignTable:
                                  return QStringLiteral("foreign table");
                              }
                              // Reached only when kind holds a value outside the listed
                              // enumerators. The switch has no default, so a compiler that warns
                              // about unhandled enumerators can point at a newly added kind.
                              return QString();
                          },
                          [](const RoutineInfo &r) {
                              switch (r.kind) {
                              case RoutineKind::function:
                                  return QStringLiteral("function");
                              case RoutineKind::procedure:
                                  return QStringLiteral("procedure");
                              case RoutineKind::aggregate:
                                  return QStringLiteral("aggregate");
                              case RoutineKind::window:
                                  return QStringLiteral("window");
                              }
                              return QString();
                          },
                          [](const TypeInfo &t) {
                              switch (t.kind) {
                              case TypeKind::enumType:
                                  return QStringLiteral("enum");
                              case TypeKind::domain:
                                  return QStringLiteral("domain");
                              case TypeKind::composite:
                                  return QStringLiteral("composite");
                              }
                              return QString();
                          },
                          [](const ExtensionInfo &) { return QStringLiteral("extension"); },
                          [](const SavedQuerySummary &) { return QStringLiteral("saved"); },
                          [](const BoardSummary &) { return QStringLiteral("board"); },
                      },
                      m_payload);
}

QString SchemaObject::iconName() const
{
    return std::visit(
        Overloaded {
            [](const RelationInfo &r) { return relationIconName(r.kind); },
            [](const RoutineInfo &r) { return routineIconName(r.kind); },
            [](const TypeInfo &t) { return typeIconName(t.kind); },
            [](const ExtensionInfo &) { return QStringLiteral("puzzlepiece.extension"); },
            [](const SavedQuerySummary &) { return QStringLiteral("bookmark"); },
            [](const BoardSummary &) { return QStringLiteral("square.grid.2x2"); },
        },
        m_payload);
}

// Follows isOpenable, so changing what opens also changes the ranking: a view gets 200, a sequence
// or a routine 0.
int SchemaObject::kindBonus() const
{
    return isOpenable() ? 200 : 0;
}

bool SchemaObject::isOpenable() const
{
    return std::visit(Overloaded {
                          [](const RelationInfo &r) { return opensAsTab(r.kind); },
                          [](const SavedQuerySummary &) { return true; },
                          [](const BoardSummary &) { return true; },
                          [](const auto &) { return false; },
                      },
                      m_payload);
}

QString relationIconName(RelationKind kind)
{
    switch (kind) {
    case RelationKind::table:
    case RelationKind::partitionedTable:
        return QStringLiteral("tablecells");
    case RelationKind::view:
        return QStringLiteral("rectangle.stack");
    case RelationKind::materializedView:
        return QStringLiteral("square.stack.3d.up");
    case RelationKind::sequence:
        return QStringLiteral("number");
    case RelationKind::foreignTable:
        return QStringLiteral("link.circle");
    }
    return QString();
}

QString routineIconName(RoutineKind kind)
{
    switch (kind) {
    case RoutineKind::function:
        return QStringLiteral("function");
    case RoutineKind::procedure:
        return QStringLiteral("play.rectangle");
    case RoutineKind::aggregate:
        return QStringLiteral("sum");
    case RoutineKind::window:
        return QStringLiteral("rectangle.split.3x1");
    }
    return QString();
}

QString typeIconName(TypeKind kind)
{
    switch (kind) {
    case TypeKind::enumType:
        return QStringLiteral("list.bullet.rectangle");
    case TypeKind::domain:
        return QStringLiteral("scope");
    case TypeKind::composite:
        return QStringLiteral("square.on.square");
    }
    return QString();
}

// Equal objects hash alike because equality also compares the case and then the payload, as long
// as each payload's own qHash agrees with its equality. Mixing the case into the seed first helps
// to separate payloads of different types that would otherwise hash alike.
size_t qHash(const SchemaObject &object, size_t seed)
{
    const size_t caseSeed = qHashMulti(seed, int(object.objectCase()));
    return std::visit([caseSeed](const auto &payload) { return qHash(payload, caseSeed); },
                      object.payload());
}

} // namespace vantorel
