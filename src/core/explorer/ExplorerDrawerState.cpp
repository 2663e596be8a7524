/*
 * Holds the state behind the explorer drawer: the query, the selection, the search hits and which
 * left column to show. Stored queries and boards arrive through fetch observers, are reduced to
 * signatures, and on a change are copied as summaries into the model; schema changes arrive from
 * the workspace's store. A blank query browses the model's tree, any other searches its
 * candidates, with hits computed on demand and dropped whenever the query or the objects change.
 * Keys go through keyMode() and keyAction() to the tree, the hit selection or the actions.
 */
#include "ExplorerDrawerState.h"

#include "ExplorerSearch.h"
#include "core/editor/SavedQueryEditing.h"
#include "core/platform/BlankText.h"
#include "core/platform/UuidText.h"
#include "core/schema/SchemaIndexStore.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/FetchObserver.h"
#include "core/store/SavedQuery.h"
#include "core/workspace/WorkspaceState.h"

#include <algorithm>

namespace vantorel {

namespace {

FetchDescriptor boardsOf(const QUuid &connectionID)
{
    return FetchDescriptor::of<Board>()
        .where(Board::Field::connectionID, QVariant::fromValue(connectionID))
        .sortedBy(Board::Field::sortOrder);
}

} // namespace

ExplorerDrawerState::ExplorerDrawerState(std::shared_ptr<WorkspaceState> workspace,
                                         ModelContext *context, Actions actions, QObject *parent)
    : QObject(parent),
      m_workspace(std::move(workspace)),
      m_actions(std::move(actions)),
      m_model(m_workspace ? m_workspace->schemaStore() : nullptr)
{
    // The default actions hold the workspace weakly, so a copy of them does not keep it alive;
    // once it is gone they do nothing. They switch off the workspace's flag, and this object
    // follows through the signal connected below.
    const std::weak_ptr<WorkspaceState> weak = m_workspace;
    const auto close = [weak] {
        if (const auto workspace = weak.lock())
            workspace->setQuickOpenActive(false);
    };
    // Each action is defaulted on its own, so a caller may supply just one.
    if (!m_actions.onChoose)
        m_actions.onChoose = close;
    if (!m_actions.onDismiss)
        m_actions.onDismiss = close;
    // Without a workspace the fetches run with a null connection id.
    const QUuid connectionID = m_workspace ? m_workspace->connectionID() : QUuid();
    if (context) {
        m_savedQueries
            = new FetchObserver(context, SavedQueryEditing::queriesOf(connectionID), this);
        m_boards = new FetchObserver(context, boardsOf(connectionID), this);
        // Tiles are watched because a board's signature counts them. The fetch is not limited to
        // this connection; a change on another connection's tiles leaves the signatures equal and
        // ends in boardsStored().
        m_tiles = new FetchObserver(context, FetchDescriptor::of<BoardTile>(), this);
        connect(m_savedQueries, &FetchObserver::changed, this,
                &ExplorerDrawerState::savedQueriesStored);
        connect(m_boards, &FetchObserver::changed, this, &ExplorerDrawerState::boardsStored);
        connect(m_tiles, &FetchObserver::changed, this, &ExplorerDrawerState::boardsStored);
    }
    // The model forgets its prepared objects on these before the hits are marked stale.
    connect(&m_model, &ExplorerModel::savedQueriesChanged, this,
            &ExplorerDrawerState::objectsChanged);
    connect(&m_model, &ExplorerModel::boardsChanged, this, &ExplorerDrawerState::objectsChanged);
    connect(&m_model, &ExplorerModel::expandedChanged, this,
            &ExplorerDrawerState::leftColumnChanged);
    if (m_workspace) {
        SchemaIndexStore *store = m_workspace->schemaStore();
        for (const auto signal :
             {&SchemaIndexStore::relationsChanged, &SchemaIndexStore::routinesChanged,
              &SchemaIndexStore::typesChanged, &SchemaIndexStore::extensionsChanged})
            connect(store, signal, this, &ExplorerDrawerState::objectsChanged);
        connect(store, &SchemaIndexStore::schemasChanged, this,
                &ExplorerDrawerState::leftColumnChanged);
        // Read directly instead of through setActive(), so a drawer created while open emits
        // neither activeChanged nor opened.
        m_active = m_workspace->quickOpenActive();
        connect(m_workspace.get(), &WorkspaceState::quickOpenActiveChanged, this,
                [this] { setActive(m_workspace->quickOpenActive()); });
    }

    // Entering the view hierarchy: the lists as they are now, without a change to notice.
    if (m_savedQueries)
        m_savedQuerySignature = savedQuerySignature(m_savedQueries->results());
    if (m_boards)
        m_boardSignature = boardSignature(m_boards->results());
    syncSavedQueries();
    syncBoards();
}

ExplorerDrawerState::~ExplorerDrawerState() = default;

// Only opening resets the drawer; closing keeps the query and selection until the next opening.
// The state is reset before activeChanged and opened go out, so their listeners see the fresh
// drawer.
void ExplorerDrawerState::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active) {
        setQuery(QString());
        // Needed besides setQuery(), which returns early when the query was already empty and then
        // leaves the old selection.
        setSelectedIndex(0);
        syncSavedQueries();
        syncBoards();
    }
    Q_EMIT activeChanged();
    if (active)
        Q_EMIT opened();
}

void ExplorerDrawerState::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    // Must be read before m_query is replaced, or the switch between tree and hits would go
    // unnoticed.
    const bool wasBrowsing = isBrowsing();
    m_query = query;
    // Dropped before any signal, so a listener that calls hits() searches with the new query.
    m_hits.reset();
    Q_EMIT queryChanged();
    // Every keystroke selects the best hit.
    setSelectedIndex(0);
    Q_EMIT hitsChanged();
    // Going from one blank query to another, such as from empty to a single space, leaves the tree
    // as it is and needs no signal.
    if (wasBrowsing != isBrowsing() || !isBrowsing())
        Q_EMIT leftColumnChanged();
}

void ExplorerDrawerState::setSelectedIndex(int index)
{
    if (m_selectedIndex == index)
        return;
    m_selectedIndex = index;
    Q_EMIT selectedIndexChanged();
}

bool ExplorerDrawerState::isBlank(const QString &query)
{
    return isBlankText(query);
}

// Searches on the first call after a reset and serves later calls from the cache. The reference
// points into that cache, so don't hold it across setQuery() or objectsChanged().
const QList<ObjectHit> &ExplorerDrawerState::hits() const
{
    if (!m_hits)
        m_hits = ExplorerSearch::search(m_query, m_model.searchCandidates(), kHitLimit);
    return *m_hits;
}

// The stored index can lie past the end after the objects change, as objectsChanged() does not
// touch it: index 7 with 3 hits gives 2. With no hits the result is 0 although no row exists, so
// callers check for an empty list first.
int ExplorerDrawerState::clampedIndex() const
{
    const qsizetype count = hits().size();
    if (count == 0)
        return 0;
    return int(std::clamp<qsizetype>(m_selectedIndex, 0, count - 1));
}

std::optional<SchemaObject> ExplorerDrawerState::selectedObject() const
{
    if (isBrowsing())
        return m_model.selectedObject();
    if (hits().isEmpty())
        return std::nullopt;
    return hits().at(clampedIndex()).object;
}

bool ExplorerDrawerState::relationsLoaded() const
{
    return m_workspace && m_workspace->schemaStore()->relations().isLoaded();
}

// Decides from its arguments alone. Rows already present are shown while relations still load, and
// "no match" is reported only once they have loaded; until then an empty search counts as loading.
ExplorerDrawerState::LeftColumn
ExplorerDrawerState::leftColumnFor(bool browsing, bool hasRows, bool hasHits, bool relationsLoaded)
{
    if (browsing)
        return hasRows || relationsLoaded ? LeftColumn::tree : LeftColumn::centredLoading;
    if (hasHits)
        return LeftColumn::hitList;
    return relationsLoaded ? LeftColumn::noMatch : LeftColumn::centredLoading;
}

ExplorerDrawerState::LeftColumn ExplorerDrawerState::leftColumn() const
{
    const bool browsing = isBrowsing();
    const bool hasRows = browsing && !m_model.visibleNodes().isEmpty();
    // The short-circuit keeps browsing from running a search.
    const bool hasHits = !browsing && !hits().isEmpty();
    return leftColumnFor(browsing, hasRows, hasHits, relationsLoaded());
}

// A tree shown before the relations are loaded must already have rows, for example saved queries,
// so the banner goes with them instead of replacing them.
bool ExplorerDrawerState::showsLoadingBanner() const
{
    return leftColumn() == LeftColumn::tree && !relationsLoaded();
}

ExplorerDrawerState::KeyAction ExplorerDrawerState::keyAction(KeyMode mode, int key,
                                                              Qt::KeyboardModifiers modifiers)
{
    // Shift and the keypad modifier are not in the mask, so Enter on the keypad still opens the
    // selection.
    if (mode == KeyMode::inactive
        || (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return KeyAction::letThrough;
    const bool browsing = mode == KeyMode::browsing;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyAction::openSelected;
    case Qt::Key_Escape:
        return KeyAction::dismiss;
    case Qt::Key_Left:
        // While searching the caret moves in the field.
        return browsing ? KeyAction::collapse : KeyAction::letThrough;
    case Qt::Key_Right:
        return browsing ? KeyAction::expand : KeyAction::letThrough;
    case Qt::Key_Down:
        return browsing ? KeyAction::treeDown : KeyAction::hitDown;
    case Qt::Key_Up:
        return browsing ? KeyAction::treeUp : KeyAction::hitUp;
    default:
        return KeyAction::letThrough;
    }
}

ExplorerDrawerState::KeyMode ExplorerDrawerState::keyMode() const
{
    if (!m_active)
        return KeyMode::inactive;
    return isBrowsing() ? KeyMode::browsing : KeyMode::searching;
}

// Returns true when the key was used up, even if nothing came of it, such as Return without a hit;
// false leaves it to the caller, for example to type into the field.
bool ExplorerDrawerState::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    switch (keyAction(keyMode(), key, modifiers)) {
    case KeyAction::letThrough:
        return false;
    case KeyAction::openSelected:
        openSelected();
        break;
    case KeyAction::dismiss:
        if (m_actions.onDismiss)
            m_actions.onDismiss();
        break;
    case KeyAction::collapse:
        m_model.collapseOrMoveToParent();
        break;
    case KeyAction::expand:
        m_model.expandOrMoveDown();
        break;
    case KeyAction::treeDown:
        m_model.moveSelection(1);
        break;
    case KeyAction::treeUp:
        m_model.moveSelection(-1);
        break;
    case KeyAction::hitDown:
        moveHitSelection(1);
        break;
    case KeyAction::hitUp:
        moveHitSelection(-1);
        break;
    }
    return true;
}

void ExplorerDrawerState::moveHitSelection(int step)
{
    const qsizetype count = hits().size();
    if (count == 0)
        return;
    // Steps from the clamped index, not the stored one: with 7 stored and 3 hits, Up goes from 2
    // to 1, where 7 - 1 would clamp back to 2. The ends do not wrap around.
    setSelectedIndex(int(std::clamp<qsizetype>(clampedIndex() + step, 0, count - 1)));
}

void ExplorerDrawerState::openSelected()
{
    const std::optional<SchemaObject> object = selectedObject();
    if (object && object->isOpenable())
        open(*object);
}

// Saved queries, boards and relations other than sequences open in the workspace. Anything else
// returns before onChoose, so the drawer is not closed for an object that opened nothing.
void ExplorerDrawerState::open(const SchemaObject &object)
{
    if (!m_workspace)
        return;
    if (const SavedQuerySummary *query = object.savedQuery()) {
        m_workspace->openSavedQuery(*query);
    } else if (const BoardSummary *board = object.board()) {
        m_workspace->openBoard(board->id, board->name);
    } else if (const RelationInfo *relation = object.relation();
               relation && relation->kind != RelationKind::sequence) {
        m_workspace->openTable(*relation);
    } else {
        return;
    }
    if (m_actions.onChoose)
        m_actions.onChoose();
}

void ExplorerDrawerState::refresh()
{
    if (m_workspace)
        m_workspace->refreshCatalogue();
}

// The ids in fetch order, so adding, removing or reordering queries changes the signature. The
// cast relies on the list coming from the saved-query observer.
QList<QUuid> ExplorerDrawerState::savedQuerySignature(const QList<PersistentModel *> &queries)
{
    QList<QUuid> ids;
    ids.reserve(queries.size());
    for (PersistentModel *object : queries)
        ids.append(static_cast<SavedQuery *>(object)->id());
    return ids;
}

QStringList ExplorerDrawerState::boardSignature(const QList<PersistentModel *> &boards)
{
    QStringList texts;
    texts.reserve(boards.size());
    for (PersistentModel *object : boards) {
        const auto *board = static_cast<Board *>(object);
        // A board with 3 tiles ends in ":3"; a fourth tile makes it ":4" and so triggers a sync.
        texts.append(uuidText(board->id()) + QLatin1Char(':')
                     + QString::number(board->tiles().size()));
    }
    return texts;
}

void ExplorerDrawerState::syncSavedQueries()
{
    if (!m_savedQueries)
        return;
    const QList<SavedQuery *> stored = m_savedQueries->typedResults<SavedQuery>();
    QList<SavedQuerySummary> summaries;
    summaries.reserve(stored.size());
    // Copies the values out, so the summaries given to the model hold no pointers to stored
    // objects.
    for (const SavedQuery *query : stored)
        summaries.append({query->id(), query->name(), query->shortcut(), query->sql()});
    m_model.setSavedQueries(std::move(summaries));
    // Each sync opens the group again, even after the user collapsed it.
    if (!stored.isEmpty())
        m_model.insertExpanded(BrowseNodeID::savedQueriesGroup());
}

void ExplorerDrawerState::syncBoards()
{
    if (!m_boards)
        return;
    const QList<Board *> stored = m_boards->typedResults<Board>();
    QList<BoardSummary> summaries;
    summaries.reserve(stored.size());
    for (const Board *board : stored)
        summaries.append(board->summary());
    m_model.setBoards(std::move(summaries));
    if (!stored.isEmpty())
        m_model.insertExpanded(BrowseNodeID::boardsGroup());
}

void ExplorerDrawerState::savedQueriesStored()
{
    QList<QUuid> signature = savedQuerySignature(m_savedQueries->results());
    // A notice that leaves ids and order alone stops here, so it does not reopen a group the user
    // collapsed.
    if (signature == m_savedQuerySignature)
        return;
    m_savedQuerySignature = std::move(signature);
    syncSavedQueries();
}

// Serves both the board and the tile observer, and always compares the boards' results.
void ExplorerDrawerState::boardsStored()
{
    QStringList signature = boardSignature(m_boards->results());
    if (signature == m_boardSignature)
        return;
    m_boardSignature = std::move(signature);
    syncBoards();
}

// Only drops the cached hits; the next hits() call searches again. The reset comes before the
// signals so that listeners don't read the old list.
void ExplorerDrawerState::objectsChanged()
{
    m_hits.reset();
    Q_EMIT hitsChanged();
    Q_EMIT leftColumnChanged();
}

} // namespace vantorel
