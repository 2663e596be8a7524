// What the tile card does when clicked, dragged or tapped: runs, the write question, edits
// of the stored tile and the resize gestures.

#include "BoardTileParts.h"
#include "BoardTileView.h"

#include "core/boards/BoardEditing.h"
#include "core/boards/BoardTileResize.h"
#include "core/platform/Logging.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/ModelContext.h"
#include "core/chat/SQLCardRun.h"
#include "ui/kit/KitConfirmation.h"
#include "ui/kit/KitText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

using PhaseKind = BoardTileRun::Phase::Kind;

} // namespace

// Starts a run at the user's request. A statement that may change data goes through askToWrite
// first; others, and all statements while the workspace is read-only, run at once. The run is
// observed before either path starts it.
void BoardTileView::refresh()
{
    if (!m_inputs.state || !m_inputs.tile)
        return;
    if (!m_run)
        observeRun();
    // A click runs what may write only after the same question a SQL card asks.
    if (!m_inputs.state->readOnly()
        && m_inputs.state->boardTileMayChangeData(m_inputs.tile->sql())) {
        askToWrite();
        return;
    }
    runByUser();
}

// Needs both the state and the tile; refresh and the answer handler in askToWrite check for them
// before calling.
void BoardTileView::runByUser()
{
    m_inputs.state->runBoardTile(m_inputs.tabID, m_inputs.tile->id(), m_inputs.tile->sql(),
                                 BoardTileRunKind::byUser);
}

void BoardTileView::askToWrite()
{
    // One question at a time: further clicks do nothing while it is open.
    if (m_confirmation)
        return;
    const KitQuestion question {SQLCardRun::kConfirmTitle, SQLCardRun::kConfirmMessage,
                                SQLCardRun::kConfirmButton, true};
    m_confirmation = kitAskToConfirm(this, question, [this](bool confirmed) {
        // Cleared whatever the answer, so that a later click can ask again. The state and tile are
        // checked once more because either may have gone while the question was open.
        m_confirmation = nullptr;
        if (confirmed && m_inputs.state && m_inputs.tile)
            runByUser();
    });
    m_confirmation->setObjectName(QStringLiteral("tileWriteConfirmation"));
}

void BoardTileView::cancelRun()
{
    if (m_inputs.state && m_inputs.tile)
        m_inputs.state->cancelBoardTile(m_inputs.tabID, m_inputs.tile->id());
}

void BoardTileView::setRender(BoardTileRender render)
{
    // Choosing the form already in use neither saves nor moves the board's updated time.
    if (!m_inputs.tile || m_inputs.tile->render() == render)
        return;
    m_inputs.tile->setRenderRaw(rawValue(render));
    touchBoardAndSave();
}

// Stamps the board and saves the records an edit has changed. saveOrRevert is told only of those
// in the list, so an edit that reaches other tiles must pass allTilesChanged; without a board, the
// list holds just this tile.
void BoardTileView::touchBoardAndSave(bool allTilesChanged)
{
    BoardTile *tile = m_inputs.tile;
    Board *board = tile ? tile->board() : nullptr;
    QList<PersistentModel *> changed;
    if (board && allTilesChanged) {
        for (BoardTile *each : board->tiles())
            changed.append(each);
    } else if (tile) {
        changed.append(tile);
    }
    if (board) {
        board->setUpdatedAt(QDateTime::currentDateTimeUtc());
        changed.append(board);
    }
    showSaveFailure(BoardEditing::saveOrRevert(m_context, changed));
}

// Also called after a successful save, with no failure, which clears the message of an earlier one
// from the footer.
void BoardTileView::showSaveFailure(const std::optional<QString> &failure)
{
    if (failure)
        qCWarning(lcApp).noquote() << *failure;
    m_saveFailure = failure;
    refreshFooter();
}

void BoardTileView::beginRename()
{
    // m_renameDialog is set from opening until the dialog finishes, which keeps a second one from
    // opening.
    if (m_renameDialog || !m_inputs.tile)
        return;
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("renameTileDialog"));
    dialog->setWindowTitle(QStringLiteral("Rename tile"));
    dialog->setWindowModality(Qt::WindowModal);
    auto *stack = new QVBoxLayout(dialog);
    auto *title = KitText::plainLabel(QStringLiteral("Rename tile"), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *field = new QLineEdit(m_inputs.tile->name(), dialog);
    field->setObjectName(QStringLiteral("renameField"));
    field->setPlaceholderText(QStringLiteral("Name"));
    field->setMinimumWidth(240);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    save->setDefault(true);
    stack->addWidget(title);
    stack->addWidget(field);
    stack->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Save, Cancel and closing the window all end here, so the pointer is cleared and the dialog
    // deleted in one place; only Save goes on to commit the text.
    connect(dialog, &QDialog::finished, this, [this, dialog, field](int outcome) {
        const QString draft = field->text();
        m_renameDialog = nullptr;
        dialog->deleteLater();
        if (outcome == QDialog::Accepted)
            commitRename(draft);
    });
    m_renameDialog = dialog;
    // Returns at once without waiting for the user; the outcome arrives through the finished
    // handler.
    dialog->open();
    field->selectAll();
    field->setFocus();
}

void BoardTileView::commitRename(const QString &draft)
{
    // White space and line breaks at either end go; a name of nothing keeps the old one.
    const QString name = draft.trimmed();
    if (name.isEmpty() || !m_inputs.tile)
        return;
    m_inputs.tile->setName(name);
    touchBoardAndSave();
}

void BoardTileView::removeTile()
{
    BoardTile *tile = m_inputs.tile;
    if (!tile)
        return;
    // From here the tile's signals no longer reach this card, so its removal cannot call back into
    // it.
    disconnect(tile, nullptr, this, nullptr);
    // The statement stops on the server before its tile goes.
    cancelRun();
    // Read before the tile is removed, as the board is needed for the stamp and again for the
    // save.
    Board *board = tile->board();
    if (board)
        board->setUpdatedAt(QDateTime::currentDateTimeUtc());
    // Cleared only after cancelRun, which needs the tile's id. While it is null, refresh,
    // setRender and the rename methods return early.
    m_inputs.tile = nullptr;
    m_context.remove(tile);
    const auto failure
        = BoardEditing::saveOrRevert(m_context, board ? QList<PersistentModel *> {tile, board}
                                                      : QList<PersistentModel *> {tile});
    if (!failure)
        return;
    // Still stored: the card shows it again, and why it stayed.
    m_inputs.tile = tile;
    followTile();
    refreshAll();
    showSaveFailure(failure);
}

void BoardTileView::openAsQueryTab(const QueryResult &result)
{
    if (m_inputs.state && m_inputs.tile)
        m_inputs.state->openSQLTab(m_inputs.tile->sql(), result);
}

void BoardTileView::handleGripTap()
{
    const QDateTime now = m_options.clock();
    if (m_lastGripTap && m_lastGripTap->msecsTo(now) >= 0
        && m_lastGripTap->msecsTo(now) < qRound64(m_options.doubleTapSeconds * 1000)) {
        // Forgotten once a pair is complete, so a quick third tap starts a new pair and does not
        // step again.
        m_lastGripTap.reset();
        if (m_inputs.tile)
            applySpan(BoardTile::nextColumnSpan(clampedColumnSpan(m_inputs.tile->columnSpan())));
        return;
    }
    m_lastGripTap = now;
}

void BoardTileView::applySpan(qint64 span)
{
    if (!m_inputs.tile || clampedColumnSpan(m_inputs.tile->columnSpan()) == span)
        return;
    // The callback makes the change, so the save has to come after it.
    m_inputs.onResizeTrailing(span);
    touchBoardAndSave(true);
}

// Shared by both grips. The first move of a drag records the starting span, which also marks the
// drag as active, and announces it once; later moves only propose a span. Nothing is saved until
// resizeEnded.
void BoardTileView::resizeChanged(qint64 span, const std::function<void(qint64)> &propose)
{
    if (!m_dragStartSpan) {
        m_dragStartSpan = m_inputs.tile ? clampedColumnSpan(m_inputs.tile->columnSpan())
                                        : kMinColumnSpan;
        m_inputs.onDragStateChange(true);
        m_trailing->setResizing(true);
        m_leading->setResizing(true);
    }
    setCursor(Qt::SizeHorCursor);
    propose(span);
}

void BoardTileView::trailingResizeChanged(double canvasX)
{
    // The left edge stays put, so the wanted width runs from it to the pointer: left 100 and
    // pointer 420 ask for 320.
    const QRect frame = tileFrame();
    resizeChanged(proposedSpan(canvasX - frame.left(), m_inputs.unitWidth, m_inputs.spacing),
                  m_inputs.onResizeTrailing);
}

void BoardTileView::leadingResizeChanged(double canvasX)
{
    // Here the right edge stays put: left 100, width 300 and pointer 40 ask for 400 - 40 = 360.
    const QRect frame = tileFrame();
    // The frame's right edge is one past its last pixel, as the canvas measures widths.
    resizeChanged(proposedSpan(frame.left() + frame.width() - canvasX, m_inputs.unitWidth,
                               m_inputs.spacing),
                  m_inputs.onResizeLeading);
}

void BoardTileView::resizeEnded()
{
    // A grip pressed and released without a move never began a drag, so nothing is announced or
    // saved.
    if (!m_dragStartSpan)
        return;
    m_dragStartSpan.reset();
    m_inputs.onDragStateChange(false);
    m_trailing->setResizing(false);
    m_leading->setResizing(false);
    // The pointer may still be over a grip when the drag ends, and then the resize cursor stays.
    if (m_hoveringGrip)
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
    // A resize may change its neighbours' spans too.
    touchBoardAndSave(true);
}

} // namespace vantorel
