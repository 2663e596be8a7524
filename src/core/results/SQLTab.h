#pragma once

#include "SQLBatchRun.h"
#include "SQLTabBatchInfo.h"
#include "SQLTabModel.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

// What the view of an SQL tab does beyond drawing: it runs statements in the tab's model
// through the run loop and holds a request to save the tab's SQL as a saved query. All lasting
// state is in the model, which the workspace keeps; a host makes this with the model the
// workspace gives for the tab and a way to reach the workspace's session, read-only flag and
// console at the moment a run starts.
class SQLTab
{
public:
    using BatchInfo = SQLTabBatchInfo;
    // A request to show the save-query sheet for sql.
    struct PendingSave
    {
        QUuid id;
        QString sql;

        bool operator==(const PendingSave &) const = default;
    };
    using ContextSource = std::function<SQLRunContext()>;

    SQLTab(std::shared_ptr<SQLTabModel> model, ContextSource context);

    const std::shared_ptr<SQLTabModel> &model() const { return m_model; }
    const std::optional<PendingSave> &pendingSave() const { return m_pendingSave; }
    void setPendingSave(std::optional<PendingSave> save) { m_pendingSave = std::move(save); }

    // Runs the model's last batch again; nothing when it is empty.
    void rerunLastBatch();
    // Starts a run of statements and returns at once; the run before it is cancelled, not
    // awaited.
    void run(const QList<SQLStatement> &statements);

private:
    std::shared_ptr<SQLTabModel> m_model;
    ContextSource m_context;
    std::optional<PendingSave> m_pendingSave;
};

} // namespace vantorel
