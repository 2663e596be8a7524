/*
 * Each setter stores its value before it emits, so a slot that reads the proposal back sees the
 * new state; equal sql or demo values return early, which stops binding loops.
 */
#include "SQLProposal.h"

namespace vantorel {

SQLProposal::SQLProposal(QString sql, QObject *parent) : QObject(parent), m_sql(std::move(sql)) { }

std::shared_ptr<SQLProposal> SQLProposal::make(QString sql)
{
    return std::make_shared<SQLProposal>(std::move(sql));
}

void SQLProposal::setSql(const QString &sql)
{
    if (sql == m_sql)
        return;
    m_sql = sql;
    Q_EMIT sqlChanged();
}

void SQLProposal::setRun(RunState run)
{
    m_run = std::move(run);
    Q_EMIT runChanged();
}

void SQLProposal::setDemo(bool demo)
{
    if (demo == m_demo)
        return;
    m_demo = demo;
    Q_EMIT demoChanged();
}

} // namespace vantorel
