#pragma once

#include "SQLCompletionItem.h"

#include <QList>
#include <QObject>

#include <functional>

namespace vantorel {

// Shared between an editor and a host that shows completion itself: the editor writes the
// offered items and the highlighted index, the host shows them and calls accept on a click.
// Main thread only.
class SQLCompletionController : public QObject
{
    Q_OBJECT
public:
    using Accept = std::function<void(int index)>;

    explicit SQLCompletionController(QObject *parent = nullptr);

    const QList<SQLCompletionItem> &items() const { return m_items; }
    // Equal values notify nobody.
    void setItems(const QList<SQLCompletionItem> &items);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // Installed by the editor; not observed.
    const Accept &accept() const { return m_accept; }
    void setAccept(Accept accept) { m_accept = std::move(accept); }

Q_SIGNALS:
    void itemsChanged();
    void selectedIndexChanged();

private:
    QList<SQLCompletionItem> m_items;
    int m_selectedIndex = 0;
    Accept m_accept;
};

} // namespace vantorel
