#include "SQLTabView.h"

#include "SQLResultPanel.h"
#include "core/results/SQLResultPanelRules.h"
#include "core/results/SQLTabRunTarget.h"
#include "core/store/ModelContext.h"
#include "core/store/SavedQuery.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SaveQuerySheet.h"
#include "ui/kit/KitFonts.h"

#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kEditorHeight = 160;

} // namespace

SQLTabView::SQLTabView(WorkspaceStatePtr workspace, const WorkspaceTab &tab, ModelContext *context,
                       UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context)
{
    setObjectName(QStringLiteral("SQLTabView"));
    if (m_workspace)
        m_tab = m_workspace->makeSQLTab(tab);
    const std::shared_ptr<SQLTabModel> model = m_tab ? m_tab->model() : nullptr;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Through the model, the grid's staged work, sort and selection outlive this view, rebuilt
    // on every tab switch, for as long as the model holds the same result.
    m_panel = new SQLResultPanel(
        model ? model->resultState() : SQLResultPanelState::idle(),
        m_workspace ? m_workspace->connectionID() : QUuid(), m_workspace,
        model ? model->batchInfo() : std::nullopt,
        [this] {
            if (m_tab)
                m_tab->rerunLastBatch();
        },
        defaults, this, model);
    m_panel->setOnRefresh([this] { refreshShownResult(); });
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName(QStringLiteral("SQLTabSplit"));
    m_split->setChildrenCollapsible(false);
    m_editor = new SQLEditor(defaults, m_split);
    m_editor->setObjectName(QStringLiteral("SQLTabEditor"));
    m_split->addWidget(m_editor);
    m_split->addWidget(m_panel);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({kEditorHeight, kEditorHeight * 3});
    layout->addWidget(m_split, 1);
    bindEditor(model);

    if (m_context && model) {
        m_saveButton = new QToolButton(this);
        m_saveButton->setObjectName(QStringLiteral("SQLTabSaveQuery"));
        m_saveButton->setText(QStringLiteral("Save Query\u2026"));
        m_saveButton->setFont(KitFonts::system(KitFonts::kCaption));
        m_saveButton->setAutoRaise(true);
        connect(m_saveButton, &QToolButton::clicked, this, &SQLTabView::requestSave);
        m_panel->setHeaderAccessory(m_saveButton);
    }
    if (!model)
        return;
    connect(model.get(), &SQLTabModel::resultStateChanged, m_panel,
            [this, weak = std::weak_ptr(model)] {
                if (const auto held = weak.lock())
                    m_panel->setState(held->resultState());
            });
    // Saves in the grid reach the model, so the tab shows them when it is drawn again.
    m_panel->setRowsPatcher([weak = std::weak_ptr(model)]() -> ResultRowsPatcher {
        const auto held = weak.lock();
        return held ? held->resultRowsPatcher() : ResultRowsPatcher();
    });
    connect(model.get(), &SQLTabModel::resultRowsPatched, m_panel,
            [this, weak = std::weak_ptr(model)] {
                if (const auto held = weak.lock())
                    m_panel->keepRows(held->resultState().result.rows);
            });
    connect(model.get(), &SQLTabModel::batchInfoChanged, m_panel,
            [this, weak = std::weak_ptr(model)] {
                if (const auto held = weak.lock())
                    m_panel->setBatchInfo(held->batchInfo());
            });
}

// The tab's text in an editor of its own: edits go to the model, Ctrl+Return runs the
// statement at the caret or the selection, and a failed statement's range is underlined.
void SQLTabView::bindEditor(const std::shared_ptr<SQLTabModel> &model)
{
    if (!model) {
        m_editor->setEnabled(false);
        return;
    }
    if (m_workspace)
        m_editor->setSchemaStore(m_workspace->schemaStore());
    m_editor->setText(model->sqlText());
    m_editor->setErrorRanges(model->errorRanges());
    connect(m_editor, &SQLEditor::textEdited, model.get(), &SQLTabModel::setSQLText);
    connect(model.get(), &SQLTabModel::errorRangesChanged, m_editor,
            [this, weak = std::weak_ptr(model)] {
                if (const auto held = weak.lock())
                    m_editor->setErrorRanges(held->errorRanges());
            });
    m_editor->setOnRunStatement([this](TextRange) { runFromEditor(); });
}

void SQLTabView::runFromEditor()
{
    if (!m_tab)
        return;
    const DatabaseSessionPtr &session = m_workspace->session();
    m_tab->run(statementsToRun(m_editor->text(), m_editor->selection(),
                               session ? session->engine() : DatabaseEngine::postgres));
}

SQLTabView::~SQLTabView()
{
    // The sheet is a window of its own; it goes with the tab, telling nobody.
    if (m_sheet)
        m_sheet->disconnect(this);
    delete m_sheet.data();
}

void SQLTabView::requestSave()
{
    if (!m_tab || m_tab->model()->sqlText().trimmed().isEmpty())
        return;
    m_tab->setPendingSave(SQLTab::PendingSave {QUuid::createUuid(), m_tab->model()->sqlText()});
    showPendingSave();
}

void SQLTabView::showPendingSave()
{
    if (!m_tab || !m_tab->pendingSave() || !m_context || m_sheet)
        return;
    const QPointer<SQLTabView> self(this);
    m_sheet = SaveQuerySheet::noticing(
        m_workspace, *m_context, m_tab->pendingSave()->sql,
        [self] {
            if (self)
                self->dismissSave();
        },
        this);
    // Closed by the system (the window's close button): the pending save goes as well.
    connect(m_sheet, &QDialog::finished, this, &SQLTabView::dismissSave);
    m_sheet->open();
}

void SQLTabView::dismissSave()
{
    if (m_tab)
        m_tab->setPendingSave(std::nullopt);
    if (const QPointer<SaveQuerySheet> sheet = std::exchange(m_sheet, nullptr)) {
        if (sheet->isVisible())
            sheet->done(QDialog::Rejected);
        sheet->deleteLater();
    }
}

void SQLTabView::refreshShownResult()
{
    if (!m_tab)
        return;
    const std::shared_ptr<SQLTabModel> &model = m_tab->model();
    const SQLResultPanelState &state = model->resultState();
    if (state.kind != SQLResultPanelState::Kind::success)
        return;
    const QList<SQLStatement> batch = model->lastBatch();
    m_tab->run({SQLResultPanelRules::refreshStatement(batch, state.result.sql)});
    // The tab's batch stays what the user ran; Re-run still runs all of it.
    model->setLastBatch(batch);
}

} // namespace vantorel
