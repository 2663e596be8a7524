/*
 * Describes the group model to the store and ties groups to their connections. Values are reached
 * by field index, so the schema list, the Field enumeration and the signal switch have to change
 * together. Membership is set from the connection's side: adding and removing only change the
 * connection's group, and connections() reads the inverse relation.
 */
#include "ConnectionGroup.h"

#include "Connection.h"

namespace vantorel {

const ModelClass &ConnectionGroup::staticModelClass()
{
    // Built on first use. Connection's class is passed as a function pointer and not called here,
    // so two classes that refer to each other can be set up without recursion.
    static const ModelClass modelClass(
        QStringLiteral("ConnectionGroup"),
        {
            {QStringLiteral("id"), FieldKind::uuid, false, true, {}},
            {QStringLiteral("name"), FieldKind::text, false, false, {}},
            {QStringLiteral("sortOrder"), FieldKind::int64, false, false, {}},
            {QStringLiteral("createdAt"), FieldKind::dateTime, false, false, {}},
            {QStringLiteral("connections"),
             FieldKind::toMany,
             false,
             false,
             {},
             &Connection::staticModelClass,
             QStringLiteral("group"),
             DeleteRule::nullify},
        },
        [] { return new ConnectionGroup(); });
    return modelClass;
}

ConnectionGroup::ConnectionGroup() : PersistentModel(staticModelClass()) { }

QList<Connection *> ConnectionGroup::connections() const
{
    return toManyAs<Connection>(int(Field::connections));
}

void ConnectionGroup::emitFieldSignal(int index)
{
    switch (Field(index)) {
    case Field::id:
        Q_EMIT idChanged();
        break;
    case Field::name:
        Q_EMIT nameChanged();
        break;
    case Field::sortOrder:
        Q_EMIT sortOrderChanged();
        break;
    case Field::createdAt:
        Q_EMIT createdAtChanged();
        break;
    case Field::connections:
        Q_EMIT connectionsChanged();
        break;
    }
}

ConnectionGroup::ConnectionGroup(const QString &name, qint64 sortOrder, const QUuid &id,
                                 const QDateTime &createdAt)
    : ConnectionGroup()
{
    setId(id);
    setName(name);
    setSortOrder(sortOrder);
    setCreatedAt(createdAt);
}

void ConnectionGroup::addConnection(Connection *connection)
{
    connection->setGroup(this);
}

void ConnectionGroup::removeConnection(Connection *connection)
{
    // A connection that has since moved to another group is left there. The pointer must not be
    // null.
    if (connection->group() == this)
        connection->setGroup(nullptr);
}

} // namespace vantorel
