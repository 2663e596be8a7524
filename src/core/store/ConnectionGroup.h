#pragma once

#include "PersistentModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

class Connection;

// A named folder of saved connections. Deleting a group leaves its connections ungrouped.
class ConnectionGroup final : public PersistentModel
{
    Q_OBJECT
public:
    // Field positions, in declaration order (also the order of the store schema).
    enum class Field { id, name, sortOrder, createdAt, connections };

    ConnectionGroup(const QString &name, qint64 sortOrder, const QUuid &id = QUuid::createUuid(),
                    const QDateTime &createdAt = QDateTime::currentDateTimeUtc());

    static const ModelClass &staticModelClass();

    QUuid id() const { return value<QUuid>(int(Field::id)); }
    void setId(const QUuid &value) { setValue(int(Field::id), QVariant::fromValue(value)); }
    QString name() const { return value<QString>(int(Field::name)); }
    void setName(const QString &value) { setValue(int(Field::name), QVariant::fromValue(value)); }
    qint64 sortOrder() const { return value<qint64>(int(Field::sortOrder)); }
    void setSortOrder(qint64 value) { setValue(int(Field::sortOrder), QVariant::fromValue(value)); }
    QDateTime createdAt() const { return value<QDateTime>(int(Field::createdAt)); }
    void setCreatedAt(const QDateTime &value)
    {
        setValue(int(Field::createdAt), QVariant::fromValue(value));
    }
    QList<Connection *> connections() const;

    // Files the connection under this group (taking it out of its former one), or out of it.
    void addConnection(Connection *connection);
    void removeConnection(Connection *connection);

Q_SIGNALS:
    void idChanged();
    void nameChanged();
    void sortOrderChanged();
    void createdAtChanged();
    void connectionsChanged();

private:
    ConnectionGroup();
    void emitFieldSignal(int index) override;
};

} // namespace vantorel
