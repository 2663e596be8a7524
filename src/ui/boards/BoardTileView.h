#pragma once

#include "core/boards/BoardRunModel.h"
#include "core/kit/ConnectionTheme.h"
#include "core/store/BoardTile.h"
#include "core/workspace/WorkspaceState.h"

#include <QDateTime>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class BoardTileGrip;
class BoardTileHandle;
class ModelContext;
class SegmentedPicker;
class UserDefaults;

// What the board canvas hands a tile card.
struct BoardTileViewInputs
{
    WorkspaceStatePtr state;
    // The board's tab: the key of its run model.
    QUuid tabID;
    QPointer<BoardTile> tile;
    ConnectionTheme theme = ConnectionTheme::defaultTheme();
    double unitWidth = 0;
    double spacing = 16;
    bool resizable = false;
    std::function<void(bool)> onDragStateChange = [](bool) {
    };
    std::function<void()> onDragBegin = [] {
    };
    bool canResizeLeading = false;
    std::function<void(qint64)> onResizeLeading = [](qint64) {
    };
    std::function<void(qint64)> onResizeTrailing = [](qint64) {
    };
    // The canvas content: the card's frame and the resize drags are measured in it. The
    // card's parent when unset.
    QPointer<QWidget> canvas;
};

struct BoardTileViewOptions
{
    std::function<QDateTime()> clock = [] {
        return QDateTime::currentDateTimeUtc();
    };
    // Two taps on the trailing grip closer than this (strictly) make a double tap.
    double doubleTapSeconds = 0.35;
};

// The card of one board tile: header (drag handle, table/chart switch, refresh or stop,
// options), a 220 px body showing the tile's latest run, a footer with its status and time,
// and resize grips over its edges. It runs nothing itself: the workspace runs the tile and
// the card follows the tile's run record, which outlives it. Main thread only.
class BoardTileView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBodyHeight = 220;
    static constexpr qint64 kGridRows = 200;

    BoardTileView(BoardTileViewInputs inputs, ModelContext &context, UserDefaults &defaults,
                  QWidget *parent = nullptr, BoardTileViewOptions options = {});
    ~BoardTileView() override;

    BoardTile *tile() const { return m_inputs.tile; }
    // Another tile in the same card: attaches its record and runs it when idle.
    void setTile(BoardTile *tile);
    // The canvas re-lays its grid: the column width and which grips the card offers.
    void setGridPlace(double unitWidth, bool resizable, bool canResizeLeading);
    const BoardTileRun *run() const { return m_run.get(); }
    // The card's frame in the canvas content.
    QRect tileFrame() const;
    std::optional<QueryResult> successResult() const;
    std::optional<qint64> dragStartSpan() const { return m_dragStartSpan; }

    void refresh();
    void cancelRun();
    void setRender(BoardTileRender render);
    void beginRename();
    void commitRename(const QString &draft);
    void removeTile();
    void openAsQueryTab(const QueryResult &result);
    void handleGripTap();
    void applySpan(qint64 span);
    void trailingResizeChanged(double canvasX);
    void leadingResizeChanged(double canvasX);
    void resizeEnded();

    QWidget *body() const { return m_body; }
    // A card shown over a finished run draws its grid or chart a little later, in turn with
    // the other cards, so the board's first frame is not held up by them all; so does a run
    // ending in a turn where other cards already drew theirs.
    bool isBodyPending() const { return m_bodyPending; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *timeLabel() const { return m_time; }
    QToolButton *runButton() const { return m_runButton; }
    QToolButton *optionsButton() const { return m_optionsButton; }
    QMenu *optionsMenu() const { return m_optionsMenu; }
    SegmentedPicker *renderSwitch() const { return m_switch; }
    BoardTileHandle *handle() const { return m_handle; }
    BoardTileGrip *trailingGrip() const { return m_trailing; }
    BoardTileGrip *leadingGrip() const { return m_leading; }
    QDialog *renameDialog() const { return m_renameDialog; }
    QMessageBox *writeConfirmation() const { return m_confirmation; }
    const std::optional<QString> &saveFailure() const { return m_saveFailure; }
    // Shows why an edit of the card was not stored (logged too), or clears that.
    void showSaveFailure(const std::optional<QString> &failure);

    // The footer's count text: "1,234 rows · 56 ms".
    static QString countText(qint64 rows, qint64 durationMS, const QLocale &locale = {});

Q_SIGNALS:
    // The frame in the canvas content changed (or the tile did).
    void tileFrameChanged(const QUuid &tileID, const QRect &frame);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildHeader(QVBoxLayout *stack);
    void buildFooter(QVBoxLayout *stack);
    void buildGrips();
    void followTile();
    // When a finished result's grid or chart is made: at once (the user changed the card), at
    // once unless other cards are drawing this turn (a run ended), or in a later turn (the
    // card's first show, over a result the record already holds).
    enum class BodyTiming { now, withOthers, later };

    void attachRun(BodyTiming timing = BodyTiming::now);
    void observeRun(BodyTiming timing = BodyTiming::now);
    void runByUser();
    void askToWrite();
    // Saves the card's edit (and the board's new time); a refused save puts back what is
    // stored of the card's tile, or of every tile of its board when the edit moved them all,
    // and says so on the card.
    void touchBoardAndSave(bool allTilesChanged = false);
    void resizeChanged(qint64 span, const std::function<void(qint64)> &propose);
    double canvasX(QPoint globalPos) const;
    QWidget *canvas() const;

    void refreshAll(BodyTiming timing = BodyTiming::now);
    void phaseChanged();
    void refreshHeader();
    void refreshBody(BodyTiming timing = BodyTiming::now);
    void fillPendingBody();
    void refreshFooter();
    void refreshMenu();
    void placeGrips();
    void setHoveringTile(bool hovering);
    void reportFrame();

    QWidget *makeBody();
    QWidget *makeGrid(const QueryResult &result);
    QWidget *makeStateStack(const QString &symbol, const QColor &symbolColor,
                            const QString &message, bool monospaced, const QString &button,
                            void (BoardTileView::*action)());

    BoardTileViewInputs m_inputs;
    ModelContext &m_context;
    UserDefaults &m_defaults;
    const BoardTileViewOptions m_options;
    BoardRunModel::TileRunPtr m_run;
    QList<QMetaObject::Connection> m_runConnections;
    bool m_shownOnce = false;
    bool m_bodyPending = false;
    bool m_hoveringTile = false;
    bool m_hoveringGrip = false;
    std::optional<qint64> m_dragStartSpan;
    std::optional<QDateTime> m_lastGripTap;
    QRect m_reportedFrame;
    // Why the card's last edit was not stored; shown in the footer until the next one.
    std::optional<QString> m_saveFailure;

    BoardTileHandle *m_handle = nullptr;
    SegmentedPicker *m_switch = nullptr;
    QToolButton *m_runButton = nullptr;
    QToolButton *m_optionsButton = nullptr;
    QMenu *m_optionsMenu = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_bodyArea = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_time = nullptr;
    BoardTileGrip *m_trailing = nullptr;
    BoardTileGrip *m_leading = nullptr;
    QPointer<QDialog> m_renameDialog;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace vantorel
