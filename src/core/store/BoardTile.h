#pragma once

#include "ChartSpec.h"
#include "PersistentModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

class Board;

// How a tile shows its result.
enum class BoardTileRender { table, chart };
QString rawValue(BoardTileRender render);

// One tile of a board: a named SQL text shown as a table or a chart, and its width in the
// board's six-column grid.
class BoardTile final : public PersistentModel
{
    Q_OBJECT
public:
    // Field positions, in declaration order (also the order of the store schema).
    enum class Field {
        id,
        board,
        name,
        sql,
        renderRaw,
        chartSpecJSON,
        sortOrder,
        columnSpan,
        createdAt
    };

    BoardTile(const QString &name, const QString &sql, BoardTileRender render,
              const std::optional<QString> &chartSpecJSON, qint64 sortOrder, qint64 columnSpan = 3,
              const QUuid &id = QUuid::createUuid(),
              const QDateTime &createdAt = QDateTime::currentDateTimeUtc());

    static const ModelClass &staticModelClass();

    QUuid id() const { return value<QUuid>(int(Field::id)); }
    void setId(const QUuid &value) { setValue(int(Field::id), QVariant::fromValue(value)); }
    Board *board() const;
    void setBoard(Board *value);
    QString name() const { return value<QString>(int(Field::name)); }
    void setName(const QString &value) { setValue(int(Field::name), QVariant::fromValue(value)); }
    QString sql() const { return value<QString>(int(Field::sql)); }
    void setSql(const QString &value) { setValue(int(Field::sql), QVariant::fromValue(value)); }
    QString renderRaw() const { return value<QString>(int(Field::renderRaw)); }
    void setRenderRaw(const QString &value)
    {
        setValue(int(Field::renderRaw), QVariant::fromValue(value));
    }
    std::optional<QString> chartSpecJSON() const
    {
        return optionalValue<QString>(int(Field::chartSpecJSON));
    }
    void setChartSpecJSON(const std::optional<QString> &value)
    {
        setOptionalValue(int(Field::chartSpecJSON), value);
    }
    qint64 sortOrder() const { return value<qint64>(int(Field::sortOrder)); }
    void setSortOrder(qint64 value) { setValue(int(Field::sortOrder), QVariant::fromValue(value)); }
    qint64 columnSpan() const { return value<qint64>(int(Field::columnSpan)); }
    void setColumnSpan(qint64 value)
    {
        setValue(int(Field::columnSpan), QVariant::fromValue(value));
    }
    QDateTime createdAt() const { return value<QDateTime>(int(Field::createdAt)); }
    void setCreatedAt(const QDateTime &value)
    {
        setValue(int(Field::createdAt), QVariant::fromValue(value));
    }

    // chart only for the exact text "chart".
    BoardTileRender render() const;
    // The stored chart text decoded, or nothing when absent or unreadable.
    std::optional<ChartSpec> chartSpec() const;
    // The next width of the cycle 2, 3, 4, 6: the first strictly greater span, else 2.
    static qint64 nextColumnSpan(qint64 span);

Q_SIGNALS:
    void idChanged();
    void boardChanged();
    void nameChanged();
    void sqlChanged();
    void renderRawChanged();
    void chartSpecJSONChanged();
    void sortOrderChanged();
    void columnSpanChanged();
    void createdAtChanged();

private:
    BoardTile();
    void emitFieldSignal(int index) override;
};

} // namespace vantorel
