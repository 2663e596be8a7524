#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace vantorel {

// The qualified names of the tables the model described in this chat, so later turns can show
// their digests in the system prompt. Main thread only; a new chat clears it at once.
class InspectedTables
{
public:
    void insert(const QString &qualifiedName) { m_names.insert(qualifiedName); }
    const QSet<QString> &names() const { return m_names; }
    // Sorted, for a prompt that reads the same whatever order the tables were seen in.
    QStringList sortedNames() const;
    void clear() { m_names.clear(); }

private:
    QSet<QString> m_names;
};

using InspectedTablesPtr = std::shared_ptr<InspectedTables>;

} // namespace vantorel
