/*
 * Forwards a tab's statements to the batch run, asking for the context afresh at each start; with
 * no context source a default one goes in. An empty list returns early and so starts nothing.
 */
#include "SQLTab.h"

namespace vantorel {

SQLTab::SQLTab(std::shared_ptr<SQLTabModel> model, ContextSource context)
    : m_model(std::move(model)), m_context(std::move(context))
{ }

void SQLTab::rerunLastBatch()
{
    if (m_model->lastBatch().isEmpty())
        return;
    run(m_model->lastBatch());
}

void SQLTab::run(const QList<SQLStatement> &statements)
{
    if (statements.isEmpty())
        return;
    SQLBatchRun::start(m_model, statements, m_context ? m_context() : SQLRunContext {});
}

} // namespace vantorel
