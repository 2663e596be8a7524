/*
 * Keeps the call list and the unseen failure count, and signals changes to either. The setters
 * stay silent when the value is equal; record() always signals.
 */
#include "LLMLogger.h"

namespace vantorel {

LLMLogger::LLMLogger(qsizetype cap, QObject *parent) : QObject(parent), m_cap(cap) { }

LLMLogger &LLMLogger::shared()
{
    static LLMLogger logger;
    return logger;
}

void LLMLogger::setEntries(const QList<LLMLogEntry> &entries)
{
    if (entries == m_entries)
        return;
    m_entries = entries;
    Q_EMIT entriesChanged();
}

void LLMLogger::setUnseenErrorCount(qint64 count)
{
    if (count == m_unseenErrorCount)
        return;
    m_unseenErrorCount = count;
    Q_EMIT unseenErrorCountChanged();
}

void LLMLogger::record(const LLMLogEntry &entry)
{
    m_entries.append(entry);
    Q_EMIT entriesChanged();
    if (m_entries.size() > m_cap) {
        // Removes the whole excess from the front, as setEntries() may have stored more than the
        // cap: 205 entries with a cap of 200 lose the five oldest.
        m_entries.remove(0, m_entries.size() - m_cap);
        Q_EMIT entriesChanged();
    }
    if (entry.isFailure()) {
        ++m_unseenErrorCount;
        Q_EMIT unseenErrorCountChanged();
    }
}

} // namespace vantorel
