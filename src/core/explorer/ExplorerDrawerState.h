#pragma once

#include "ExplorerModel.h"
#include "ObjectHit.h"
#include "SchemaObject.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class FetchObserver;
class ModelContext;
class PersistentModel;
class WorkspaceState;

// The quick-open drawer of one workspace without its widgets: the query, the selected hit, the
// browse tree's model fed with the connection's saved queries and boards, the hits, the choice
// of what the left column shows, the keys and the opening of objects into the workspace. Lives
// as long as the workspace; main thread only.
class ExplorerDrawerState : public QObject
{
    Q_OBJECT
public:
    // Either one left empty clears the workspace's quickOpenActive.
    struct Actions
    {
        // After an object has been opened.
        std::function<void()> onChoose;
        // On Escape.
        std::function<void()> onDismiss;
    };

    // What the left column shows.
    enum class LeftColumn { tree, centredLoading, hitList, noMatch };
    enum class KeyMode { inactive, browsing, searching };
    enum class KeyAction {
        letThrough,
        openSelected,
        dismiss,
        collapse,
        expand,
        treeDown,
        treeUp,
        hitDown,
        hitUp,
    };

    static constexpr qsizetype kHitLimit = 200;

    // Open while the workspace's quickOpenActive is set. The saved queries and boards come
    // from context, filtered on the workspace's connection; without a context there are none.
    ExplorerDrawerState(std::shared_ptr<WorkspaceState> workspace, ModelContext *context,
                        Actions actions, QObject *parent = nullptr);
    ~ExplorerDrawerState() override;

    const std::shared_ptr<WorkspaceState> &workspace() const { return m_workspace; }
    ExplorerModel *model() { return &m_model; }
    const ExplorerModel *model() const { return &m_model; }

    bool isActive() const { return m_active; }
    const QString &query() const { return m_query; }
    // A change selects the first hit again.
    void setQuery(const QString &query);
    // Never fitted to the hits; readers use clampedIndex.
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // Blank: nothing but Unicode space separators and tabs (line breaks are not blank).
    static bool isBlank(const QString &query);
    bool isBrowsing() const { return isBlank(m_query); }
    // The search of the query as typed, made again only when the query or the objects change.
    const QList<ObjectHit> &hits() const;
    int clampedIndex() const;
    std::optional<SchemaObject> selectedObject() const;
    // The catalogue's relation list counts as not loaded while idle, loading or failed.
    bool relationsLoaded() const;
    LeftColumn leftColumn() const;
    // The "Loading schema…" banner above the tree.
    bool showsLoadingBanner() const;
    static LeftColumn leftColumnFor(bool browsing, bool hasRows, bool hasHits,
                                    bool relationsLoaded);

    // The key table; keys held with Ctrl, Alt or Meta always pass, Shift and the keypad mark
    // are ignored.
    static KeyAction keyAction(KeyMode mode, int key, Qt::KeyboardModifiers modifiers);
    KeyMode keyMode() const;
    // Runs the key's action; true when the key is swallowed.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    // Moves the hit selection by step without wrapping; nothing when there are no hits.
    void moveHitSelection(int step);
    void openSelected();
    // Opens a table, view, saved query or board as a tab, then chooses; anything else is
    // ignored and the drawer stays open.
    void open(const SchemaObject &object);
    // Reloads the catalogue; the query, selection and tree stay as they are.
    void refresh();

    // The stored lists as the drawer last saw them, compared to notice a change.
    static QList<QUuid> savedQuerySignature(const QList<PersistentModel *> &queries);
    static QStringList boardSignature(const QList<PersistentModel *> &boards);
    void syncSavedQueries();
    void syncBoards();

Q_SIGNALS:
    void activeChanged();
    // Emitted after the opening steps; the view takes focus and starts its keys.
    void opened();
    void queryChanged();
    void selectedIndexChanged();
    void hitsChanged();
    // The left column's view or its banner may have changed.
    void leftColumnChanged();

private:
    // Follows quickOpenActive; only a change to true runs the opening steps, so a drawer made
    // already open does not.
    void setActive(bool active);
    void savedQueriesStored();
    void boardsStored();
    void objectsChanged();

    std::shared_ptr<WorkspaceState> m_workspace;
    Actions m_actions;
    ExplorerModel m_model;
    FetchObserver *m_savedQueries = nullptr;
    FetchObserver *m_boards = nullptr;
    // Tiles are stored on their own, so a tile added or removed is noticed through them.
    FetchObserver *m_tiles = nullptr;
    QList<QUuid> m_savedQuerySignature;
    QStringList m_boardSignature;
    bool m_active = false;
    QString m_query;
    int m_selectedIndex = 0;
    mutable std::optional<QList<ObjectHit>> m_hits;
};

} // namespace vantorel
