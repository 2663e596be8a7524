/*
 * Lays out the explorer tree as a flat list of rows and carries out the commands that expand,
 * collapse and select in it. The state is a set of expanded ids and one selected id; visibleNodes
 * combines it with the saved queries, the boards and the schema index, and the commands look the
 * selected id up in the resulting rows. Two caches support this: the per-schema contents compare
 * themselves with the store's lists on use, while the search candidates are dropped when a source
 * list changes. seedIfNeeded has no effect until the schema list has entries, so it has to be
 * called again until then.
 */
#include "ExplorerModel.h"

#include "ExplorerSearch.h"
#include "core/schema/SchemaIndexStore.h"

#include <algorithm>

namespace vantorel {

namespace {

// Kind groups in tree order: foreign tables before sequences; routines and types by raw letter.
constexpr std::array kRelationGroupOrder {
    RelationKind::table,        RelationKind::partitionedTable,
    RelationKind::view,         RelationKind::materializedView,
    RelationKind::foreignTable, RelationKind::sequence};
// A kind left out of one of these arrays would still count towards its schema's total, but its
// members would get no row.
constexpr std::array kRoutineGroupOrder {RoutineKind::aggregate, RoutineKind::function,
                                         RoutineKind::procedure, RoutineKind::window};
constexpr std::array kTypeGroupOrder {TypeKind::composite, TypeKind::domain, TypeKind::enumType};

// Tables and partitioned tables share a label but stay separate groups, so a schema with both
// shows two rows labelled Tables. Without a default, a compiler that checks enum switches can
// point out a kind that has no label.
QString groupLabel(RelationKind kind)
{
    switch (kind) {
    case RelationKind::table:
    case RelationKind::partitionedTable:
        return QStringLiteral("Tables");
    case RelationKind::view:
        return QStringLiteral("Views");
    case RelationKind::materializedView:
        return QStringLiteral("Materialized Views");
    case RelationKind::foreignTable:
        return QStringLiteral("Foreign Tables");
    case RelationKind::sequence:
        return QStringLiteral("Sequences");
    }
    return QString();
}

QString groupLabel(RoutineKind kind)
{
    switch (kind) {
    case RoutineKind::aggregate:
        return QStringLiteral("Aggregates");
    case RoutineKind::function:
        return QStringLiteral("Functions");
    case RoutineKind::procedure:
        return QStringLiteral("Procedures");
    case RoutineKind::window:
        return QStringLiteral("Window Functions");
    }
    return QString();
}

QString groupLabel(TypeKind kind)
{
    switch (kind) {
    case TypeKind::composite:
        return QStringLiteral("Composite Types");
    case TypeKind::domain:
        return QStringLiteral("Domains");
    case TypeKind::enumType:
        return QStringLiteral("Enums");
    }
    return QString();
}

QString tileCountText(qsizetype tiles)
{
    return QString::number(tiles)
        + (tiles == 1 ? QStringLiteral(" tile") : QStringLiteral(" tiles"));
}

// A list of the index as loaded, or empty in every other state.
template<typename T>
const QList<T> &loadedOrEmpty(const Loaded<QList<T>> &list)
{
    // Static, one for each T, so that a reference can be returned in both cases. The other
    // reference points into the Loaded passed in and holds no longer than its value does.
    static const QList<T> empty;
    return list.value() ? *list.value() : empty;
}

BrowseNode groupRow(BrowseNodeID id, int depth, QString label, QString icon, bool tint,
                    qsizetype members)
{
    return {std::move(id), depth, std::move(label), std::move(icon), tint, int(members),
            std::nullopt,  true,  std::nullopt};
}

BrowseNode objectRow(BrowseNodeID id, int depth, QString label, QString icon, bool tint,
                     std::optional<QString> trailing, SchemaObject object)
{
    return {std::move(id),       depth, std::move(label), std::move(icon), tint, std::nullopt,
            std::move(trailing), false, std::move(object)};
}

} // namespace

ExplorerModel::ExplorerModel(SchemaIndexStore *store, QObject *parent)
    : QObject(parent), m_store(store)
{
    // Without a store the model still lists and searches saved queries and boards. The store is
    // not owned: m_store turns null when it is destroyed, so the public methods that read it test
    // it first.
    if (!store)
        return;
    // These three lists and the extensions below are what allObjects copies from the store, so a
    // change to one makes the candidates stale. The per-schema contents need no connection,
    // because schemaContents compares the lists itself.
    for (const auto signal :
         {&SchemaIndexStore::relationsChanged, &SchemaIndexStore::routinesChanged,
          &SchemaIndexStore::typesChanged}) {
        connect(store, signal, this, &ExplorerModel::forgetCandidates);
    }
    connect(store, &SchemaIndexStore::extensionsChanged, this, &ExplorerModel::forgetCandidates);
}

ExplorerModel::~ExplorerModel() = default;

void ExplorerModel::setExpanded(QSet<BrowseNodeID> expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = std::move(expanded);
    Q_EMIT expandedChanged();
}

void ExplorerModel::insertExpanded(const BrowseNodeID &id)
{
    if (m_expanded.contains(id))
        return;
    m_expanded.insert(id);
    Q_EMIT expandedChanged();
}

void ExplorerModel::removeExpanded(const BrowseNodeID &id)
{
    if (m_expanded.remove(id))
        Q_EMIT expandedChanged();
}

void ExplorerModel::setTreeSelection(std::optional<BrowseNodeID> selection)
{
    if (m_treeSelection == selection)
        return;
    m_treeSelection = std::move(selection);
    Q_EMIT treeSelectionChanged();
}

void ExplorerModel::setSavedQueries(QList<SavedQuerySummary> savedQueries)
{
    if (m_savedQueries == savedQueries)
        return;
    m_savedQueries = std::move(savedQueries);
    // The candidates go before the signal is emitted, so a handler that searches at once gets hits
    // from the new list.
    forgetCandidates();
    Q_EMIT savedQueriesChanged();
}

void ExplorerModel::setBoards(QList<BoardSummary> boards)
{
    if (m_boards == boards)
        return;
    m_boards = std::move(boards);
    forgetCandidates();
    Q_EMIT boardsChanged();
}

// Rows come in display order, a parent before its children, with depth giving the nesting. Groups
// without members get no row. An id stays in m_expanded while an outer row is collapsed, so
// opening a schema again shows its inner groups as they were.
QList<BrowseNode> ExplorerModel::visibleNodes() const
{
    QList<BrowseNode> rows;
    if (!m_savedQueries.isEmpty()) {
        const BrowseNodeID group = BrowseNodeID::savedQueriesGroup();
        rows.append(groupRow(group, 0, QStringLiteral("Saved Queries"),
                             QStringLiteral("bookmark.fill"), true, m_savedQueries.size()));
        if (m_expanded.contains(group)) {
            for (const SavedQuerySummary &query : m_savedQueries)
                rows.append(objectRow(BrowseNodeID::savedQuery(query.id), 1, query.name,
                                      QStringLiteral("bookmark"), false, query.shortcut, query));
        }
    }
    if (!m_boards.isEmpty()) {
        const BrowseNodeID group = BrowseNodeID::boardsGroup();
        rows.append(groupRow(group, 0, QStringLiteral("Boards"),
                             QStringLiteral("square.grid.2x2.fill"), true, m_boards.size()));
        if (m_expanded.contains(group)) {
            for (const BoardSummary &board : m_boards)
                rows.append(objectRow(BrowseNodeID::board(board.id), 1, board.name,
                                      QStringLiteral("square.grid.2x2"), false,
                                      tileCountText(board.tileNames.size()), board));
        }
    }
    // Extensions are added by this call too, so they wait for the schema list even when their own
    // list is loaded first.
    if (m_store && m_store->schemas().isLoaded())
        appendSchemaRows(rows);
    return rows;
}

// Relations, routines and types are matched to schemas by name, not by id; objects whose schema
// name is not in the schema list get no row.
void ExplorerModel::appendSchemaRows(QList<BrowseNode> &rows) const
{
    const QHash<QString, SchemaContents> &contents = schemaContents();
    static const SchemaContents nothing;
    for (const SchemaInfo &schema : loadedOrEmpty(m_store->schemas())) {
        const auto found = contents.constFind(schema.name);
        const SchemaContents &members = found == contents.constEnd() ? nothing : *found;
        const BrowseNodeID id = BrowseNodeID::schema(schema.id);
        const bool hasObjects = members.total > 0;
        rows.append({id, 0, schema.name, QStringLiteral("folder.fill"), true,
                     hasObjects ? std::optional<int>(int(members.total)) : std::nullopt,
                     std::nullopt, hasObjects, std::nullopt});
        if (m_expanded.contains(id))
            appendSchemaChildren(rows, schema.id, members);
    }
    const QList<ExtensionInfo> &extensions = loadedOrEmpty(m_store->extensions());
    if (extensions.isEmpty())
        return;
    const BrowseNodeID group = BrowseNodeID::extensionsGroup();
    rows.append(groupRow(group, 0, QStringLiteral("Extensions"),
                         QStringLiteral("puzzlepiece.extension.fill"), true, extensions.size()));
    if (!m_expanded.contains(group))
        return;
    for (const ExtensionInfo &extension : extensions)
        rows.append(objectRow(BrowseNodeID::ext(extension.id), 1, extension.id,
                              QStringLiteral("puzzlepiece.extension"), false, extension.version,
                              extension));
}

// Relations, routines and types go through the same steps. The entries of contents are indices
// into the store's current lists, so contents must be fetched in the same pass, as
// appendSchemaRows does; older contents could point at other objects.
void ExplorerModel::appendSchemaChildren(QList<BrowseNode> &rows, qint64 schemaID,
                                         const SchemaContents &contents) const
{
    const QList<RelationInfo> &relations = loadedOrEmpty(m_store->relations());
    for (const RelationKind kind : kRelationGroupOrder) {
        // The kind's numeric value is the array slot, so the values must start at 0 and stay below
        // the array size: 6 here, 4 for routines and 3 for types.
        const QList<qsizetype> &members = contents.relations[size_t(kind)];
        if (members.isEmpty())
            continue;
        const BrowseNodeID group = BrowseNodeID::relationGroup(schemaID, kind);
        rows.append(
            groupRow(group, 1, groupLabel(kind), relationIconName(kind), false, members.size()));
        if (!m_expanded.contains(group))
            continue;
        const QString icon = relationIconName(kind);
        for (const qsizetype index : members) {
            const RelationInfo &relation = relations[index];
            rows.append(objectRow(BrowseNodeID::relation(relation.id), 2, relation.name, icon, true,
                                  std::nullopt, relation));
        }
    }
    const QList<RoutineInfo> &routines = loadedOrEmpty(m_store->routines());
    for (const RoutineKind kind : kRoutineGroupOrder) {
        const QList<qsizetype> &members = contents.routines[size_t(kind)];
        if (members.isEmpty())
            continue;
        const BrowseNodeID group = BrowseNodeID::routineGroup(schemaID, kind);
        rows.append(
            groupRow(group, 1, groupLabel(kind), routineIconName(kind), false, members.size()));
        if (!m_expanded.contains(group))
            continue;
        const QString icon = routineIconName(kind);
        for (const qsizetype index : members) {
            const RoutineInfo &routine = routines[index];
            rows.append(objectRow(BrowseNodeID::routine(routine.id), 2, routine.name, icon, false,
                                  routine.resultType, routine));
        }
    }
    const QList<TypeInfo> &types = loadedOrEmpty(m_store->types());
    for (const TypeKind kind : kTypeGroupOrder) {
        const QList<qsizetype> &members = contents.types[size_t(kind)];
        if (members.isEmpty())
            continue;
        const BrowseNodeID group = BrowseNodeID::typeGroup(schemaID, kind);
        rows.append(
            groupRow(group, 1, groupLabel(kind), typeIconName(kind), false, members.size()));
        if (!m_expanded.contains(group))
            continue;
        const QString icon = typeIconName(kind);
        for (const qsizetype index : members) {
            const TypeInfo &type = types[index];
            rows.append(objectRow(BrowseNodeID::type(type.id), 2, type.name, icon, false,
                                  std::nullopt, type));
        }
    }
}

const QHash<QString, ExplorerModel::SchemaContents> &ExplorerModel::schemaContents() const
{
    static const QList<RelationInfo> noRelations;
    static const QList<RoutineInfo> noRoutines;
    static const QList<TypeInfo> noTypes;
    const QList<RelationInfo> &relations
        = m_store ? loadedOrEmpty(m_store->relations()) : noRelations;
    const QList<RoutineInfo> &routines = m_store ? loadedOrEmpty(m_store->routines()) : noRoutines;
    const QList<TypeInfo> &types = m_store ? loadedOrEmpty(m_store->types()) : noTypes;
    // isSharedWith compares the shared data, not the elements, so the check stays cheap on long
    // lists. It works because m_contents holds copies that share the store's buffers: changing a
    // list in the store detaches it to a new buffer, and the old address cannot be reused while
    // the copy lives.
    if (m_contents && m_contents->relations.isSharedWith(relations)
        && m_contents->routines.isSharedWith(routines) && m_contents->types.isSharedWith(types)) {
        return m_contents->bySchema;
    }
    IndexedContents indexed {{}, relations, routines, types};
    for (qsizetype i = 0; i < relations.size(); ++i) {
        // The lookup makes an empty entry for a name met for the first time. If relations 0 and 2
        // are tables of one schema and 1 is its view, the table slot holds 0 and 2, the view slot
        // 1, and total is 3.
        SchemaContents &schema = indexed.bySchema[relations[i].schema];
        schema.relations[size_t(relations[i].kind)].append(i);
        ++schema.total;
    }
    for (qsizetype i = 0; i < routines.size(); ++i) {
        SchemaContents &schema = indexed.bySchema[routines[i].schema];
        schema.routines[size_t(routines[i].kind)].append(i);
        ++schema.total;
    }
    for (qsizetype i = 0; i < types.size(); ++i) {
        SchemaContents &schema = indexed.bySchema[types[i].schema];
        schema.types[size_t(types[i].kind)].append(i);
        ++schema.total;
    }
    m_contents = std::move(indexed);
    return m_contents->bySchema;
}

// Calls made before the schemas arrive leave m_seeded false, so they can be repeated; once seeding
// has happened, later calls return at once.
void ExplorerModel::seedIfNeeded()
{
    if (m_seeded || !m_store)
        return;
    const QList<SchemaInfo> &schemas = loadedOrEmpty(m_store->schemas());
    if (schemas.isEmpty())
        return;
    // Set before any signal goes out, so a handler that calls seedIfNeeded again returns at the
    // first test.
    m_seeded = true;
    Q_EMIT seededChanged();

    // Works on a copy of the current set, so rows already open stay open and expandedChanged is
    // emitted at most once.
    QSet<BrowseNodeID> expanded = m_expanded;
    if (!m_savedQueries.isEmpty())
        expanded.insert(BrowseNodeID::savedQueriesGroup());
    if (!m_boards.isEmpty())
        expanded.insert(BrowseNodeID::boardsGroup());
    const auto isPublic = [](const SchemaInfo &s) {
        return s.name == QLatin1String("public");
    };
    const auto publicSchema = std::find_if(schemas.cbegin(), schemas.cend(), isPublic);
    const SchemaInfo &target = publicSchema != schemas.cend() ? *publicSchema : schemas.front();
    expanded.insert(BrowseNodeID::schema(target.id));

    const RelationInfo *first = nullptr;
    QString firstName;
    if (const QList<RelationInfo> *relations = m_store->relations().value()) {
        for (const RelationInfo &relation : *relations) {
            const bool isTable = relation.kind == RelationKind::table
                || relation.kind == RelationKind::partitionedTable;
            if (!isTable || relation.schema != target.name)
                continue;
            // The composed form makes both spellings of an accented letter compare equal. Among
            // equal names the strict comparison below keeps the earlier relation.
            const QString name = relation.name.normalized(QString::NormalizationForm_C);
            if (!first || ExplorerSearch::compareScalars(name, firstName) < 0) {
                first = &relation;
                firstName = name;
            }
        }
    }
    if (first)
        expanded.insert(BrowseNodeID::relationGroup(target.id, first->kind));
    // Expansion comes before selection, so the selected row is already visible when
    // treeSelectionChanged is emitted.
    setExpanded(std::move(expanded));
    if (first)
        setTreeSelection(BrowseNodeID::relation(first->id));
}

// A loaded but empty list gives 1 and three schemas give 4, so the key changes both when the list
// arrives and when its length changes.
qsizetype ExplorerModel::seedingKey() const
{
    if (!m_store || !m_store->schemas().isLoaded())
        return 0;
    return m_store->schemas().value()->size() + 1;
}

QList<SchemaObject> ExplorerModel::allObjects() const
{
    QList<SchemaObject> objects;
    for (const SavedQuerySummary &query : m_savedQueries)
        objects.append(query);
    for (const BoardSummary &board : m_boards)
        objects.append(board);
    if (!m_store)
        return objects;
    for (const RelationInfo &relation : loadedOrEmpty(m_store->relations()))
        objects.append(relation);
    for (const RoutineInfo &routine : loadedOrEmpty(m_store->routines()))
        objects.append(routine);
    for (const TypeInfo &type : loadedOrEmpty(m_store->types()))
        objects.append(type);
    for (const ExtensionInfo &extension : loadedOrEmpty(m_store->extensions()))
        objects.append(extension);
    return objects;
}

// Made on first use after a reset. The optional tells candidates not yet made from candidates made
// of no objects, so an empty model does not prepare them on each call.
const SearchCandidates &ExplorerModel::searchCandidates() const
{
    if (!m_candidates)
        m_candidates = SearchCandidates(allObjects());
    return *m_candidates;
}

// Goes through the visible rows, so a selected object inside a collapsed group yields nothing, and
// neither does a group row, which carries no object.
std::optional<SchemaObject> ExplorerModel::selectedObject() const
{
    if (!m_treeSelection)
        return std::nullopt;
    const QList<BrowseNode> rows = visibleNodes();
    const qsizetype index = selectedIndex(rows);
    if (index < 0)
        return std::nullopt;
    return rows[index].object;
}

qsizetype ExplorerModel::selectedIndex(const QList<BrowseNode> &rows) const
{
    if (!m_treeSelection)
        return -1;
    const auto found = std::find_if(rows.cbegin(), rows.cend(), [this](const BrowseNode &row) {
        return row.id == *m_treeSelection;
    });
    return found == rows.cend() ? -1 : qsizetype(found - rows.cbegin());
}

void ExplorerModel::moveSelection(int delta)
{
    moveSelection(visibleNodes(), delta);
}

void ExplorerModel::moveSelection(const QList<BrowseNode> &rows, int delta)
{
    if (rows.isEmpty())
        return;
    const qsizetype current = selectedIndex(rows);
    // With nothing visible selected, both Down and Up land on the first row.
    const qsizetype target = current >= 0 ? current + delta : (delta > 0 ? delta - 1 : delta);
    // The selection stops at the ends: in 5 rows, Down from row 4 gives 5, which is clamped back
    // to 4, and setTreeSelection then emits nothing. The clamp needs at least one row, hence the
    // early return.
    setTreeSelection(rows[std::clamp<qsizetype>(target, 0, rows.size() - 1)].id);
}

void ExplorerModel::expandOrMoveDown()
{
    const QList<BrowseNode> rows = visibleNodes();
    const qsizetype current = selectedIndex(rows);
    if (current >= 0 && rows[current].expandable && !m_expanded.contains(rows[current].id)) {
        insertExpanded(rows[current].id);
        return;
    }
    moveSelection(rows, +1);
}

void ExplorerModel::collapseOrMoveToParent()
{
    const QList<BrowseNode> rows = visibleNodes();
    const qsizetype current = selectedIndex(rows);
    if (current < 0)
        return;
    const BrowseNode &row = rows[current];
    if (row.expandable && m_expanded.contains(row.id)) {
        removeExpanded(row.id);
        return;
    }
    // Parents precede their children, so the nearest row above with a smaller depth is the parent.
    // From a table at depth 2 this skips its siblings and stops at the kind group at depth 1; a
    // row at depth 0 finds none and stays selected.
    for (qsizetype above = current - 1; above >= 0; --above) {
        if (rows[above].depth < row.depth) {
            setTreeSelection(rows[above].id);
            return;
        }
    }
}

// A leaf is only selected, while an expandable row is also toggled. node is read again after
// treeSelectionChanged, so it must outlive the handlers of that signal.
void ExplorerModel::activate(const BrowseNode &node)
{
    setTreeSelection(node.id);
    if (!node.expandable)
        return;
    if (m_expanded.contains(node.id))
        removeExpanded(node.id);
    else
        insertExpanded(node.id);
}

// The next searchCandidates call builds them again, so several changes in a row cost one rebuild.
// References handed out earlier end here.
void ExplorerModel::forgetCandidates()
{
    m_candidates.reset();
}

} // namespace vantorel
