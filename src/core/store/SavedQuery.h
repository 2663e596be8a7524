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

// One SQL text saved under a name for a connection, with an optional completion keyword.
class SavedQuery final : public PersistentModel
{
    Q_OBJECT
public:
    // Field positions, in declaration order (also the order of the store schema).
    enum class Field { id, connectionID, name, shortcut, sql, createdAt, updatedAt };

    // A new query with a new id, created and updated now; shortcut already normalised.
    SavedQuery(const QUuid &connectionID, const QString &name,
               const std::optional<QString> &shortcut, const QString &sql);

    static const ModelClass &staticModelClass();

    QUuid id() const { return value<QUuid>(int(Field::id)); }
    void setId(const QUuid &value) { setValue(int(Field::id), QVariant::fromValue(value)); }
    QUuid connectionID() const { return value<QUuid>(int(Field::connectionID)); }
    void setConnectionID(const QUuid &value)
    {
        setValue(int(Field::connectionID), QVariant::fromValue(value));
    }
    QString name() const { return value<QString>(int(Field::name)); }
    void setName(const QString &value) { setValue(int(Field::name), QVariant::fromValue(value)); }
    std::optional<QString> shortcut() const { return optionalValue<QString>(int(Field::shortcut)); }
    void setShortcut(const std::optional<QString> &value)
    {
        setOptionalValue(int(Field::shortcut), value);
    }
    QString sql() const { return value<QString>(int(Field::sql)); }
    void setSql(const QString &value) { setValue(int(Field::sql), QVariant::fromValue(value)); }
    QDateTime createdAt() const { return value<QDateTime>(int(Field::createdAt)); }
    void setCreatedAt(const QDateTime &value)
    {
        setValue(int(Field::createdAt), QVariant::fromValue(value));
    }
    QDateTime updatedAt() const { return value<QDateTime>(int(Field::updatedAt)); }
    void setUpdatedAt(const QDateTime &value)
    {
        setValue(int(Field::updatedAt), QVariant::fromValue(value));
    }

    // The keyword the user typed, trimmed and lower-cased, or nothing when it is empty, does
    // not start with a letter, holds anything but letters, numbers, "_" and "-", or is longer
    // than 40 user-perceived characters.
    static std::optional<QString> normalizedShortcut(const QString &typed);

Q_SIGNALS:
    void idChanged();
    void connectionIDChanged();
    void nameChanged();
    void shortcutChanged();
    void sqlChanged();
    void createdAtChanged();
    void updatedAtChanged();

private:
    SavedQuery();
    void emitFieldSignal(int index) override;
};

} // namespace vantorel
