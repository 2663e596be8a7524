/*
 * Builds the editable draft of a card's SQL inside a collapsible body with a row of actions, and
 * keeps both in step with one SQLCardRun. Typing goes from the editor to the run's setDraft;
 * draftChanged comes back through takeDraft, which ends in refresh, while changed leads straight
 * to refresh. refresh turns the run's state into the look of the run group. Saving is a path of
 * its own: requestSave opens one sheet at a time and dismissSave lets it go. The run is held by
 * reference, so it has to outlive this widget.
 */
#include "SQLCardEditor.h"

#include "SQLCardParts.h"
#include "SQLRunButton.h"

#include "core/chat/SQLCardResult.h"
#include "core/editor/SavedQuerySummary.h"
#include "core/platform/UserDefaults.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SaveQuerySheet.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/workspace/WorkspaceView.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kEditorPadding = 8;
constexpr int kFrameRadius = 6;

// The rounded fill behind the editor: white 0.06 in dark appearance, black 0.05 in light.
class EditorFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // In 8-bit alpha that is 15 on dark (0.06 * 255 = 15.3) and 13 on light (0.05 * 255 =
        // 12.75).
        const QColor fill = KitColors::isDark(this) ? QColor(255, 255, 255, qRound(0.06 * 255))
                                                    : QColor(0, 0, 0, qRound(0.05 * 255));
        KitPainting::roundedRect(painter, QRectF(rect()), kFrameRadius, fill, Qt::transparent, 0);
    }
};

} // namespace

SQLCardEditor::SQLCardEditor(SQLCardRun &run, ConnectionTheme theme, SQLCardHost host,
                             QWidget *parent)
    : QWidget(parent), m_run(run), m_theme(std::move(theme)), m_host(host)
{
    if (!m_host.defaults)
        m_host.defaults = &UserDefaults::standard();
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    // No symbol is passed because setOpen, called at the end of the constructor, sets the chevron.
    m_disclosure = SQLCardParts::borderlessButton(QStringLiteral("Edit query"), QString(),
                                                  KitFonts::kCaption, this);
    m_disclosure->setObjectName(QStringLiteral("SQLCardEditDisclosure"));
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QPalette palette = m_disclosure->palette();
    palette.setColor(QPalette::ButtonText, KitColors::secondary(KitColors::isDark(this)));
    m_disclosure->setPalette(palette);
    stack->addWidget(m_disclosure, 0, Qt::AlignLeft);

    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    m_frame = new EditorFrame(m_content);
    auto *framed = new QVBoxLayout(m_frame);
    framed->setContentsMargins(kEditorPadding, kEditorPadding, kEditorPadding, kEditorPadding);
    m_editor = new SQLEditor(*m_host.defaults, m_frame);
    m_editor->setObjectName(QStringLiteral("SQLCardEditor"));
    if (const WorkspaceStatePtr state = m_run.inputs().state.lock())
        m_editor->setSchemaStore(state->schemaStore());
    m_editor->setAutoFocus(false);
    m_editor->setMinimalChrome(true);
    m_editor->setSavedQueriesProvider([] { return QList<SavedQuerySummary>(); });
    m_editor->installEventFilter(this);
    framed->addWidget(m_editor);
    content->addWidget(m_frame);
    content->addWidget(buildActionRow(m_content));
    stack->addWidget(m_content);

    connect(m_disclosure, &QToolButton::clicked, this, [this] { setOpen(!isOpen()); });
    connect(m_editor, &SQLEditor::textEdited, &m_run, &SQLCardRun::setDraft);
    connect(&m_run, &SQLCardRun::draftChanged, this, &SQLCardEditor::takeDraft);
    connect(&m_run, &SQLCardRun::changed, this, &SQLCardEditor::refresh);
    // Comes after buildActionRow, because the refresh at its end dereferences m_edited and
    // m_runButton. The runGroupChanged signals sent from here and from setOpen reach nobody yet,
    // so an owner has to read showsRunAgain once after construction.
    takeDraft();
    setOpen(true);
}

QWidget *SQLCardEditor::buildActionRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_copy = SQLCardParts::borderlessButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"),
                                            KitFonts::kCaption, row);
    connect(m_copy, &QToolButton::clicked, this, &SQLCardEditor::copySQL);
    line->addWidget(m_copy);
    m_save = SQLCardParts::borderlessButton(QStringLiteral("Save"), QStringLiteral("bookmark"),
                                            KitFonts::kCaption, row);
    m_save->setToolTip(QStringLiteral("Save query"));
    connect(m_save, &QToolButton::clicked, this, &SQLCardEditor::requestSave);
    line->addWidget(m_save);
    line->addStretch(1);
    m_edited = SQLCardParts::secondaryText(QStringLiteral("Edited"), KitFonts::kCaption2, row);
    line->addWidget(m_edited);
    m_runButton = new SQLRunButton(m_theme, row);
    m_runButton->setObjectName(QStringLiteral("SQLCardRunDraftButton"));
    connect(m_runButton, &QAbstractButton::clicked, &m_run, &SQLCardRun::runDraft);
    line->addWidget(m_runButton);
    return row;
}

bool SQLCardEditor::isOpen() const
{
    return m_open;
}

void SQLCardEditor::setOpen(bool open)
{
    m_open = open;
    m_disclosure->setIcon(
        KitSymbols::icon(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    m_content->setVisible(open);
    // Sent even when the state did not change, so a listener must cope with repeats.
    Q_EMIT runGroupChanged();
}

bool SQLCardEditor::showsRunAgain() const
{
    return m_open && m_runAgainShown;
}

void SQLCardEditor::takeDraft()
{
    // A change that began in this editor arrives with matching texts, so the text being typed is
    // not set over itself.
    if (m_editor->text() != m_run.draft())
        m_editor->setText(m_run.draft());
    m_editor->setFixedHeight(SQLCardResult::editorHeight(m_run.draft()));
    refresh();
}

// Gathers the facts about the run, lets SQLCardResult::runGroup judge them and applies its answer
// to the badge and the button. With the workspace gone autoRun counts as false, and a success
// without rows leaves succeededWithRows false.
void SQLCardEditor::refresh()
{
    const std::shared_ptr<SQLProposal> &proposal = m_run.proposal();
    const WorkspaceStatePtr state = m_run.inputs().state.lock();
    const auto *done = std::get_if<RunState::Success>(&proposal->run().value);
    SQLCardResult::RunGroupInputs inputs;
    inputs.demo = proposal->demo();
    inputs.proposed = m_run.inputs().proposed;
    inputs.autoRun = state && state->aiAutoRun();
    inputs.requiresUserRun = proposal->requiresUserRun();
    inputs.canRunDraft = m_run.canRunDraft();
    inputs.isEdited = m_run.isEdited();
    inputs.succeededWithRows = done && !done->result.rows.isEmpty();
    const SQLCardResult::RunGroup group = SQLCardResult::runGroup(inputs);
    m_edited->setVisible(group.shown && group.editedBadge);
    m_runButton->setVisible(group.shown);
    m_runButton->setEnabled(group.enabled);
    m_runButton->setLook(group.prominent, QStringLiteral("play.fill"), group.title, QString());
    // The button counts as a "Run again" only while the draft is unedited: a group shown for an
    // edited draft gives false here although the button is visible.
    m_runAgainShown = group.shown && !inputs.isEdited;
    Q_EMIT runGroupChanged();
}

void SQLCardEditor::copySQL()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_run.proposal()->sql());
}

// Does nothing without a store or a workspace, or while a sheet is still open, so a second click
// cannot replace a pending save.
void SQLCardEditor::requestSave()
{
    ModelContext *store = context();
    const WorkspaceStatePtr state = m_run.inputs().state.lock();
    if (!store || !state || m_sheet)
        return;
    m_pendingSave = PendingSave {QUuid::createUuid(),
                                 SQLCardResult::sqlToSave(m_run.draft(), m_run.proposal()->sql())};
    const QPointer<SQLCardEditor> self(this);
    m_sheet = SaveQuerySheet::noticing(
        state, *store, m_pendingSave->sql,
        [self] {
            if (self)
                self->dismissSave();
        },
        this);
    // Closed by the system (the window's close button): the request goes as well.
    connect(m_sheet, &QDialog::finished, this, &SQLCardEditor::dismissSave);
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->open();
}

void SQLCardEditor::dismissSave()
{
    m_pendingSave.reset();
    // m_sheet is emptied before done() because done() emits finished, which is connected back to
    // this method; the nested call then finds no sheet and ends. When finished came first, from
    // the window's close button, the sheet is already hidden and done() is skipped.
    if (const QPointer<SaveQuerySheet> sheet = std::exchange(m_sheet, nullptr)) {
        if (sheet->isVisible())
            sheet->done(QDialog::Rejected);
        // Deferred, since this can run inside a signal of the sheet itself.
        sheet->deleteLater();
    }
}

// The host's own store wins; otherwise the nearest WorkspaceView above is asked. The parents are
// walked at each call, so a card moved to another workspace view uses that one's store. A null
// result stops requestSave.
ModelContext *SQLCardEditor::context() const
{
    if (m_host.context)
        return m_host.context;
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<WorkspaceView *>(widget))
            return view->modelContext();
    }
    return nullptr;
}

bool SQLCardEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Each time the editor comes into view again it re-primes its highlighting.
    if (watched == m_editor && event->type() == QEvent::Show) {
        // Opening the disclosure counts too, as Qt sends Show to the children of a widget that
        // becomes visible. The rising number keeps each tick different from the last.
        ++m_reprimeTick;
        m_editor->setReprimeTick(m_reprimeTick);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantorel
