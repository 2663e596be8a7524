#include "SQLTabModel.h"

#include <QMetaObject>

namespace vantorel {

SQLTabModel::SQLTabModel(QString sqlText, QObject *parent)
    : QObject(parent), m_sqlText(std::move(sqlText)), m_selection {m_sqlText.size(), 0}
{ }

SQLTabModel::~SQLTabModel() = default;

void SQLTabModel::setSQLText(const QString &text)
{
    if (text == m_sqlText)
        return;
    m_sqlText = text;
    Q_EMIT sqlTextChanged();
}

void SQLTabModel::setSelection(const TextRange &range)
{
    if (range == m_selection)
        return;
    m_selection = range;
    Q_EMIT selectionChanged();
}

void SQLTabModel::setBatchInfo(const std::optional<SQLTabBatchInfo> &info)
{
    if (info == m_batchInfo)
        return;
    m_batchInfo = info;
    Q_EMIT batchInfoChanged();
}

void SQLTabModel::setLastBatch(const QList<SQLStatement> &batch)
{
    if (batch == m_lastBatch)
        return;
    m_lastBatch = batch;
    Q_EMIT lastBatchChanged();
}

void SQLTabModel::setErrorRanges(const QList<TextRange> &ranges)
{
    if (ranges == m_errorRanges)
        return;
    m_errorRanges = ranges;
    Q_EMIT errorRangesChanged();
}

void SQLTabModel::setResultState(SQLResultPanelState state)
{
    m_resultState = std::move(state);
    ++m_resultGeneration;
    Q_EMIT resultStateChanged();
}

void SQLTabModel::noteBackendPID(qint32 pid)
{
    // Drivers report the id from their own threads; the posted call is dropped with the model.
    QMetaObject::invokeMethod(
        this, [this, pid] { m_currentBackendPID = pid; }, Qt::QueuedConnection);
}

} // namespace vantorel
