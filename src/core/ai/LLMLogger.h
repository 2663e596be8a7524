#pragma once

#include "LLMLogEntry.h"

#include <QList>
#include <QObject>

namespace vantorel {

// The in-memory log of the most recent language-model calls, newest last. Main thread only;
// never written to disk.
class LLMLogger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 unseenErrorCount READ unseenErrorCount WRITE setUnseenErrorCount NOTIFY
                   unseenErrorCountChanged)
public:
    static constexpr qsizetype kDefaultCap = 200;

    explicit LLMLogger(qsizetype cap = kDefaultCap, QObject *parent = nullptr);

    // The one log of the process, made empty on first use.
    static LLMLogger &shared();

    const QList<LLMLogEntry> &entries() const { return m_entries; }
    void setEntries(const QList<LLMLogEntry> &entries);
    // Failures recorded since the count was last set.
    qint64 unseenErrorCount() const { return m_unseenErrorCount; }
    void setUnseenErrorCount(qint64 count);
    qsizetype cap() const { return m_cap; }

    // Appends entry, dropping the oldest beyond the cap; a failure raises the unseen count.
    void record(const LLMLogEntry &entry);

Q_SIGNALS:
    void entriesChanged();
    void unseenErrorCountChanged();

private:
    const qsizetype m_cap;
    QList<LLMLogEntry> m_entries;
    qint64 m_unseenErrorCount = 0;
};

} // namespace vantorel
