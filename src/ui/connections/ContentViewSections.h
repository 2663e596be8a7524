#pragma once

#include "ConnectionCardItem.h"
#include "ContentView.h"
#include "core/connections/ConnectionOrdering.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QVBoxLayout;

namespace vantorel {

class Connection;
class ConnectionSection;
class ConnectionsHome;

// The card or row items of the listed connections, all sharing actions.
QList<ConnectionCardItem> connectionCardItems(ConnectionsHome &home,
                                              const ContentView::ActionsPtr &actions,
                                              const QList<Connection *> &listed);

// The group sections of the connections home in its scrolling column: made when a section
// first shows, kept by key while it stays or while the filter hides it, and released once no
// drag runs (a drop may empty the section its drag came from). Widgets that take drops are
// handed to dragWatcher's event filter, which scrolls the list near its edges.
class ContentViewSections : public QObject
{
    Q_OBJECT
public:
    ContentViewSections(ConnectionsHome &home, QWidget *column, QVBoxLayout *columnLayout,
                        QObject *dragWatcher, QObject *parent);

    // Top to bottom.
    const QList<ConnectionSection *> &order() const { return m_order; }
    ConnectionSection *section(const QString &key) const { return m_byKey.value(key); }

    // Shows sections, after the headless container, with actions on their cards.
    void sync(const QList<ConnectionOrdering::Section> &sections,
              const ContentView::ActionsPtr &actions);
    // A drag began (true) or its QDrag::exec returned (false).
    void trackDrag(bool running);

private:
    ConnectionSection *makeSection();
    void releaseGone();

    ConnectionsHome &m_home;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    QObject *m_dragWatcher;
    QHash<QString, ConnectionSection *> m_byKey;
    QList<ConnectionSection *> m_order;
    // Hidden by the filter, by key.
    QHash<QString, ConnectionSection *> m_hidden;
    QList<QPointer<ConnectionSection>> m_gone;
    int m_runningDrags = 0;
};

} // namespace vantorel
