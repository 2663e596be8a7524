#pragma once

#include "BrowseNode.h"
#include "BrowseNodeID.h"
#include "SchemaObject.h"
#include "SearchCandidates.h"
#include "core/editor/SavedQuerySummary.h"
#include "core/store/BoardSummary.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <array>
#include <optional>

namespace vantorel {

class SchemaIndexStore;

// The state of one explorer drawer's browse tree: what is expanded and selected, the saved
// queries and boards to list, and whether the default expansion was applied. The rows are
// never stored: visibleNodes lays them out from this state and the schema index on each
// call. Lives on the main thread; each field has its own change signal, fired only on a
// real change.
class ExplorerModel : public QObject
{
    Q_OBJECT
public:
    explicit ExplorerModel(SchemaIndexStore *store, QObject *parent = nullptr);
    ~ExplorerModel() override;

    // May hold rows that have gone (a dropped table); those match nothing.
    const QSet<BrowseNodeID> &expanded() const { return m_expanded; }
    void setExpanded(QSet<BrowseNodeID> expanded);
    void insertExpanded(const BrowseNodeID &id);
    void removeExpanded(const BrowseNodeID &id);
    // Kept when its row disappears; the commands then treat it as not visible.
    const std::optional<BrowseNodeID> &treeSelection() const { return m_treeSelection; }
    void setTreeSelection(std::optional<BrowseNodeID> selection);
    const QList<SavedQuerySummary> &savedQueries() const { return m_savedQueries; }
    void setSavedQueries(QList<SavedQuerySummary> savedQueries);
    const QList<BoardSummary> &boards() const { return m_boards; }
    void setBoards(QList<BoardSummary> boards);
    // Goes true once, when the default expansion is applied, and never back.
    bool seeded() const { return m_seeded; }

    QList<BrowseNode> visibleNodes() const;
    // Expands the default schema and selects its first table, once per model, as soon as
    // the schema list is loaded and not empty.
    void seedIfNeeded();
    // What the tree's seeding task is keyed by, so seeding is retried whenever it changes:
    // 0 while the schema list is not loaded, else the number of schemas plus one.
    qsizetype seedingKey() const;
    // Saved queries, boards, then the loaded relations, routines, types and extensions.
    QList<SchemaObject> allObjects() const;
    // allObjects prepared for search; made again only when one of those lists changes (the
    // reference holds until then).
    const SearchCandidates &searchCandidates() const;
    std::optional<SchemaObject> selectedObject() const;

    // Arrow keys: Down +1 and Up -1, Right, Left; and a single click on a row.
    void moveSelection(int delta);
    void expandOrMoveDown();
    void collapseOrMoveToParent();
    void activate(const BrowseNode &node);

Q_SIGNALS:
    void expandedChanged();
    void treeSelectionChanged();
    void savedQueriesChanged();
    void boardsChanged();
    void seededChanged();

private:
    // One schema's relations, routines and types as indices into the index's lists, by kind.
    struct SchemaContents
    {
        std::array<QList<qsizetype>, 6> relations;
        std::array<QList<qsizetype>, 4> routines;
        std::array<QList<qsizetype>, 3> types;
        qsizetype total = 0;
    };

    // The contents with the lists they index into: valid exactly while the store still holds
    // those lists, whatever order the store's change signals reach their receivers in.
    struct IndexedContents
    {
        QHash<QString, SchemaContents> bySchema;
        QList<RelationInfo> relations;
        QList<RoutineInfo> routines;
        QList<TypeInfo> types;
    };

    const QHash<QString, SchemaContents> &schemaContents() const;
    void appendSchemaRows(QList<BrowseNode> &rows) const;
    void appendSchemaChildren(QList<BrowseNode> &rows, qint64 schemaID,
                              const SchemaContents &contents) const;
    void moveSelection(const QList<BrowseNode> &rows, int delta);
    qsizetype selectedIndex(const QList<BrowseNode> &rows) const;
    void forgetCandidates();

    QPointer<SchemaIndexStore> m_store;
    QSet<BrowseNodeID> m_expanded;
    std::optional<BrowseNodeID> m_treeSelection;
    QList<SavedQuerySummary> m_savedQueries;
    QList<BoardSummary> m_boards;
    bool m_seeded = false;
    mutable std::optional<IndexedContents> m_contents;
    mutable std::optional<SearchCandidates> m_candidates;
};

} // namespace vantorel
