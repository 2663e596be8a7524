#include "WorkspaceState.h"

#include <QThread>

namespace vantorel {

namespace {

// A QObject must die on its own thread; the last holder may be a task that ends elsewhere.
void destroyOnOwnThread(WorkspaceState *workspace)
{
    if (workspace->thread() == QThread::currentThread())
        delete workspace;
    else
        workspace->deleteLater();
}

template<typename T, typename Signal>
void assignIfChanged(WorkspaceState *workspace, T &field, const T &value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(workspace->*changed)();
}

} // namespace

WorkspaceState::WorkspaceState(const QUuid &connectionID, DatabaseSessionPtr session, bool readOnly,
                               const Options &options)
    : m_connectionID(connectionID),
      m_session(std::move(session)),
      m_readOnly(readOnly),
      m_chat(std::make_unique<ChatStore>()),
      m_consoleCap(options.consoleCap),
      m_hydratedSQLTabLimit(options.hydratedSQLTabLimit),
      m_spoolGroupID(QUuid::createUuid()),
      m_spool(options.spool.value_or(ResultSpool::shared()))
{ }

WorkspaceState::~WorkspaceState()
{
    m_spool.removeGroup(m_spoolGroupID);
}

std::shared_ptr<WorkspaceState> WorkspaceState::create(const QUuid &connectionID,
                                                       DatabaseSessionPtr session, bool readOnly,
                                                       Options options)
{
    std::shared_ptr<WorkspaceState> workspace(
        new WorkspaceState(connectionID, std::move(session), readOnly, options),
        destroyOnOwnThread);
    workspace->appendConsole(
        ConsoleEntry(ConsoleEntry::Kind::system, QStringLiteral("Workspace opened")));
    workspace->openCatalogue(options.makeSchemaProvider);
    return workspace;
}

void WorkspaceState::openCatalogue(const ProviderFactory &makeSchemaProvider)
{
    // Made only now, after the opening line, so that its loads log below it; the sink holds the
    // workspace weakly, so a provider that outlives it logs nowhere.
    const std::weak_ptr<WorkspaceState> weak = weak_from_this();
    ConsoleSink sink = [weak](const ConsoleEntry &entry) {
        if (const auto workspace = weak.lock())
            workspace->appendConsole(entry);
    };
    SchemaProviderPtr provider = makeSchemaProvider
        ? makeSchemaProvider(std::move(sink))
        : m_session->makeSchemaProvider(std::move(sink));
    m_schemaStore = std::make_unique<SchemaIndexStore>(std::move(provider), m_session->dialect());
    if (m_session->state().kind == DatabaseSession::State::Kind::connected)
        m_schemaStore->refresh();
}

QString WorkspaceState::spoolFile(const QUuid &tabID) const
{
    return m_spool.fileFor(m_spoolGroupID, tabID);
}

void WorkspaceState::setReadOnly(bool readOnly)
{
    assignIfChanged(this, m_readOnly, readOnly, &WorkspaceState::readOnlyChanged);
}

void WorkspaceState::setAiAutoRun(bool autoRun)
{
    assignIfChanged(this, m_aiAutoRun, autoRun, &WorkspaceState::aiAutoRunChanged);
}

void WorkspaceState::setAiReadResults(bool readResults)
{
    assignIfChanged(this, m_aiReadResults, readResults, &WorkspaceState::aiReadResultsChanged);
}

void WorkspaceState::setInspectedRow(const std::optional<InspectedRowSnapshot> &row)
{
    assignIfChanged(this, m_inspectedRow, row, &WorkspaceState::inspectedRowChanged);
}

void WorkspaceState::setNewRowDraft(const std::optional<NewRowDraft> &draft)
{
    assignIfChanged(this, m_newRowDraft, draft, &WorkspaceState::newRowDraftChanged);
}

void WorkspaceState::setComposerMode(ComposerMode mode)
{
    assignIfChanged(this, m_composerMode, mode, &WorkspaceState::composerModeChanged);
}

void WorkspaceState::setQuickOpenActive(bool active)
{
    assignIfChanged(this, m_quickOpenActive, active, &WorkspaceState::quickOpenActiveChanged);
}

void WorkspaceState::setRefocusComposerOnNextResult(bool refocus)
{
    assignIfChanged(this, m_refocusComposerOnNextResult, refocus,
                    &WorkspaceState::refocusComposerOnNextResultChanged);
}

void WorkspaceState::setConsoleEntries(QList<ConsoleEntry> entries)
{
    m_consoleEntries = std::move(entries);
    Q_EMIT consoleEntriesChanged();
}

void WorkspaceState::setTabs(const QList<WorkspaceTab> &tabs)
{
    assignIfChanged(this, m_tabs, tabs, &WorkspaceState::tabsChanged);
}

void WorkspaceState::setSelectedTabID(const std::optional<QUuid> &id)
{
    assignIfChanged(this, m_selectedTabID, id, &WorkspaceState::selectedTabIDChanged);
}

void WorkspaceState::updateInspectedRow(const Row &values,
                                        const std::optional<RowIdentity> &identity)
{
    if (!m_inspectedRow || !m_inspectedRow->identity || !m_selectedTabID)
        return;
    const std::shared_ptr<TableDataPageState> page = m_tableDataModels.value(*m_selectedTabID);
    if (!page || page->schema() != m_inspectedRow->schema || page->table() != m_inspectedRow->table
        || page->columns().size() != values.size())
        return;
    const std::optional<int> index = page->rowIndex(*m_inspectedRow->identity);
    if (!index)
        return;
    QList<Row> rows = page->rows();
    rows[*index] = values;
    QList<CellText> ctids = page->ctidValues();
    QList<CellText> tableOIDs = page->tableOIDs();
    // An UPDATE moves a row without a key: the next save must find it where it is now.
    if (identity && identity->kind() == RowIdentity::Kind::ctid && *index < ctids.size()) {
        ctids[*index] = identity->rowID();
        if (identity->tableOID() && *index < tableOIDs.size())
            tableOIDs[*index] = identity->tableOID();
    }
    page->setRows(rows, ctids, tableOIDs);
    InspectedRowSnapshot refreshed = *m_inspectedRow;
    refreshed.values = values;
    refreshed.identity = page->rowIdentity(*index);
    setInspectedRow(refreshed);
}

void WorkspaceState::appendConsole(const ConsoleEntry &entry)
{
    m_consoleEntries.append(entry);
    Q_EMIT consoleEntriesChanged();
    const qsizetype excess = m_consoleEntries.size() - m_consoleCap;
    if (excess <= 0)
        return;
    m_consoleEntries.remove(0, excess);
    Q_EMIT consoleEntriesChanged();
}

} // namespace vantorel
