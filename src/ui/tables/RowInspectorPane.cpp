/*
 * Keeps the workspace's inspected row on show by swapping an empty state and an editing content in
 * one layout. The constructor connects the workspace's signals to showInspectedRow() and then
 * calls it once itself, so a row inspected before the pane existed appears too. Each later change
 * is first offered to the present content, and a new content is built only when that one declines
 * it. Changes of read-only state and enum values go straight to the content, if there is one.
 */
#include "RowInspectorPane.h"

#include "RowInspectorContent.h"
#include "ui/kit/KitSheetParts.h"

#include <QVBoxLayout>

namespace vantorel {

RowInspectorPane::RowInspectorPane(WorkspaceStatePtr state, std::chrono::milliseconds toastDuration,
                                   QWidget *parent)
    : QWidget(parent),
      m_state(std::move(state)),
      m_toastDuration(toastDuration),
      m_layout(new QVBoxLayout(this)),
      m_empty(new KitEmptyState(QStringLiteral("tablecells.badge.ellipsis"), this))
{
    setObjectName(QStringLiteral("RowInspectorPane"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_empty->setTexts(QStringLiteral("Row Inspector"),
                      QStringLiteral("Click a row in the table to inspect and edit its values "
                                     "here."));
    m_layout->addWidget(m_empty);
    WorkspaceState *workspace = m_state.get();
    connect(workspace, &WorkspaceState::inspectedRowChanged, this,
            &RowInspectorPane::showInspectedRow);
    connect(workspace, &WorkspaceState::readOnlyChanged, this, [this] {
        if (m_content)
            m_content->setReadOnly(m_state->readOnly());
    });
    if (SchemaIndexStore *store = m_state->schemaStore()) {
        // The raw store pointer may be captured because the lambda runs only on a signal of that
        // same store.
        connect(store, &SchemaIndexStore::enumValuesByQualifiedNameChanged, this, [this, store] {
            if (m_content)
                m_content->setEnumValuesByQualifiedName(store->enumValuesByQualifiedName());
        });
    }
    showInspectedRow();
}

RowInspectorPane::~RowInspectorPane() = default;

RowInspectorContent *RowInspectorPane::content() const
{
    return m_content;
}

void RowInspectorPane::showInspectedRow()
{
    const std::optional<InspectedRowSnapshot> &row = m_state->inspectedRow();
    if (!row) {
        // m_content is a QPointer, so the delete also nulls it, and the handlers that test it then
        // skip their work.
        delete m_content;
        m_empty->show();
        return;
    }
    const RowInspectorKey key
        = RowInspectorKey::make(m_state->connectionID(), m_state->selectedTabID(), row->schema,
                                row->table, row->rowIndex, row->identity, row->values);
    // On true the content has already taken the snapshot, so the same widget and model stay and
    // nothing is rebuilt.
    if (m_content && m_content->continueWith(key, *row))
        return;
    // Deleting null does nothing, so this also serves the first row after the empty state.
    delete m_content;
    m_empty->hide();

    // The save outlives the pane: its console lines and its result reach the workspace while
    // the workspace lives, and nothing once it is gone.
    const std::weak_ptr<WorkspaceState> workspace = m_state;
    ConsoleSink console = [workspace](const ConsoleEntry &entry) {
        if (const auto state = workspace.lock())
            state->appendConsole(entry);
    };
    // A row clicked while the save ran is not the saved one: its grid row keeps its values.
    RowInspectorModel::SavedAction onSaved
        = [workspace](const RowIdentity &saved, const Row &values,
                      const std::optional<RowIdentity> &identity) {
              const auto state = workspace.lock();
              if (state && state->inspectedRow() && state->inspectedRow()->identity == saved)
                  state->updateInspectedRow(values, identity);
          };
    // A workspace without a schema store gives an empty enum map. The store's signal is not
    // connected in that case either.
    SchemaIndexStore *store = m_state->schemaStore();
    m_content = new RowInspectorContent(*row, key,
                                        store ? store->enumValuesByQualifiedName()
                                              : RowInspectorContent::EnumValuesByName(),
                                        m_state->readOnly(), m_state->session(), std::move(console),
                                        std::move(onSaved), m_toastDuration, this);
    m_layout->addWidget(m_content, 1);
    m_content->show();
}

} // namespace vantorel
