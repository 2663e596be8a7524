#pragma once

#include "core/boards/BoardReorder.h"
#include "core/boards/BoardResize.h"
#include "core/workspace/WorkspaceState.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace vantorel {

class Board;
class BoardAddTileSheet;
class BoardCanvasContent;
class BoardCaret;
class BoardColumnGuides;
class BoardTile;
class BoardTileView;
class FetchObserver;
class KitEmptyState;
class ModelContext;
class UserDefaults;

// A board tab's content: the header (name, tile count, Refresh all), then the tiles on a
// six-column grid in a scroll area, the empty state, or a notice once the board is gone. It
// follows the store, lets tiles be dragged to a new place and resized by their grips, and
// runs nothing itself beyond asking the workspace to run every tile. Main thread only.
class BoardCanvasView : public QWidget
{
    Q_OBJECT
public:
    BoardCanvasView(WorkspaceStatePtr state, const QUuid &tabID, const QUuid &boardID,
                    ModelContext &context, UserDefaults &defaults, QWidget *parent = nullptr);
    ~BoardCanvasView() override;

    // The shown board, or nothing once it is deleted.
    Board *board() const;
    // The board's tiles by sortOrder; empty without a board.
    QList<BoardTile *> tiles() const;
    // The grid's available width for the content's current width.
    double availableWidth() const;

    void refreshAll();
    void presentAddTile();

    void beginReorder(const QUuid &tileID);
    void updateCaret(QPointF point);
    void clearCaret();
    bool dropTile(QPointF point);
    void moveTile(const QUuid &tileID, qsizetype index);
    void clearStaleDrag();
    void setResizing(const QUuid &tileID, bool active);
    void resizeTrailing(const QUuid &tileID, int span);
    void resizeLeading(const QUuid &tileID, int span);

    std::optional<QUuid> reorderingTileID() const { return m_reorderingTileID; }
    std::optional<QUuid> draggingTileID() const { return m_draggingTileID; }
    std::optional<QRectF> caretRect() const { return m_caretRect; }
    const BoardReorder::TileFrames &tileFrames() const { return m_tileFrames; }

    QLabel *nameLabel() const { return m_name; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *refreshAllButton() const { return m_refreshAll; }
    QLabel *keyHint() const { return m_keyHint; }
    KitEmptyState *emptyState() const { return m_empty; }
    QPushButton *addTileButton() const { return m_addTile; }
    KitEmptyState *notFoundState() const { return m_notFound; }
    QScrollArea *scrollArea() const { return m_scroll; }
    BoardCanvasContent *content() const { return m_content; }
    BoardCaret *caret() const { return m_caret; }
    BoardColumnGuides *guides() const { return m_guides; }
    BoardAddTileSheet *addTileSheet() const;
    bool showsNotFound() const;
    bool showsEmptyState() const;
    // The tile cards, in tile order.
    QList<BoardTileView *> cards() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildBoardPage();
    QWidget *buildHeader();
    QWidget *buildEmptyState();
    QWidget *buildGrid();
    void followTiles();
    void onWorkspaceRefresh(const QVariantMap &payload);
    // At most one re-layout per event-loop turn, however many changes arrive.
    void scheduleRelayout();
    void relayout();
    // Lays the board out, making new cards for up to cardBudgetMS (at least one when the
    // budget is not zero); the rest are made in later turns.
    void layOut(qint64 cardBudgetMS);
    void syncCards(const QList<BoardTile *> &tiles, qint64 cardBudgetMS);
    void placeCards(const QList<BoardTile *> &tiles);
    BoardTileView *makeCard(BoardTile *tile);
    void watchDragEnd(BoardTileView *card);
    void applySpans(const QList<BoardSpanChange> &changes);
    void scrollNearEdge(QPointF point);
    void setCaret(const std::optional<QRectF> &rect);
    QList<QUuid> tileIDs() const;

    WorkspaceStatePtr m_state;
    QUuid m_tabID;
    QUuid m_boardID;
    ModelContext &m_context;
    UserDefaults &m_defaults;
    FetchObserver *m_boards = nullptr;
    FetchObserver *m_tileRecords = nullptr;
    bool m_relayoutPending = false;

    std::optional<QUuid> m_reorderingTileID;
    std::optional<QUuid> m_draggingTileID;
    std::optional<QRectF> m_caretRect;
    BoardReorder::TileFrames m_tileFrames;
    QHash<QUuid, BoardTileView *> m_cards;
    QList<QMetaObject::Connection> m_tileConnections;

    QStackedWidget *m_pages = nullptr;
    KitEmptyState *m_notFound = nullptr;
    QWidget *m_boardPage = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_refreshAll = nullptr;
    QLabel *m_keyHint = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_emptyPage = nullptr;
    KitEmptyState *m_empty = nullptr;
    QPushButton *m_addTile = nullptr;
    QScrollArea *m_scroll = nullptr;
    BoardCanvasContent *m_content = nullptr;
    BoardCaret *m_caret = nullptr;
    BoardColumnGuides *m_guides = nullptr;
    QPointer<BoardAddTileSheet> m_sheet;
};

} // namespace vantorel
