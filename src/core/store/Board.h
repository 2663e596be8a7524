/*
 * Declares a stored dashboard whose properties are thin typed accessors over PersistentModel's
 * indexed values. Each getter and setter passes its Field position to value or setValue, and the
 * class has no data members of its own. A change is announced through emitFieldSignal, which picks
 * the signal for a position.
 */
#pragma once

#include "BoardSummary.h"
#include "PersistentModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

// A forward declaration is enough, as only pointers to tiles appear here.
class BoardTile;

// A dashboard of one connection: tiles of saved SQL shown as tables or charts. Deleting a
// board deletes its tiles.
class Board final : public PersistentModel
{
    Q_OBJECT
public:
    // Field positions, in declaration order (also the order of the store schema).
    enum class Field { id, connectionID, name, sortOrder, createdAt, updatedAt, tiles };

    // The defaults are evaluated on each call, so every board made without an id gets a new one
    // and the current UTC time.
    Board(const QUuid &connectionID, const QString &name, qint64 sortOrder,
          const QUuid &id = QUuid::createUuid(),
          const QDateTime &createdAt = QDateTime::currentDateTimeUtc(),
          const std::optional<QDateTime> &updatedAt = std::nullopt);

    static const ModelClass &staticModelClass();

    // The type read here must fit the FieldKind that staticModelClass declares at the same
    // position.
    QUuid id() const { return value<QUuid>(int(Field::id)); }
    void setId(const QUuid &value) { setValue(int(Field::id), QVariant::fromValue(value)); }
    QUuid connectionID() const { return value<QUuid>(int(Field::connectionID)); }
    void setConnectionID(const QUuid &value)
    {
        setValue(int(Field::connectionID), QVariant::fromValue(value));
    }
    QString name() const { return value<QString>(int(Field::name)); }
    void setName(const QString &value) { setValue(int(Field::name), QVariant::fromValue(value)); }
    qint64 sortOrder() const { return value<qint64>(int(Field::sortOrder)); }
    void setSortOrder(qint64 value) { setValue(int(Field::sortOrder), QVariant::fromValue(value)); }
    QDateTime createdAt() const { return value<QDateTime>(int(Field::createdAt)); }
    void setCreatedAt(const QDateTime &value)
    {
        setValue(int(Field::createdAt), QVariant::fromValue(value));
    }
    QDateTime updatedAt() const { return value<QDateTime>(int(Field::updatedAt)); }
    // The other setters here don't call this, so code that edits a board sets the new time itself.
    void setUpdatedAt(const QDateTime &value)
    {
        setValue(int(Field::updatedAt), QVariant::fromValue(value));
    }
    // In the relationship's own order; use sortedTiles for display order.
    QList<BoardTile *> tiles() const;

    void addTile(BoardTile *tile);
    void removeTile(BoardTile *tile);
    // The tiles by sortOrder, ascending; equal orders keep the relationship's order.
    QList<BoardTile *> sortedTiles() const;
    BoardSummary summary() const;

Q_SIGNALS:
    void idChanged();
    void connectionIDChanged();
    void nameChanged();
    void sortOrderChanged();
    void createdAtChanged();
    void updatedAtChanged();
    void tilesChanged();

private:
    // Makes a blank board: the model class's factory uses it, and the public constructor starts
    // from it.
    Board();
    void emitFieldSignal(int index) override;
};

} // namespace vantorel
