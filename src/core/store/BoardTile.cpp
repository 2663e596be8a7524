/*
 * Describes a board tile to the store and turns its stored texts into typed values. The schema
 * list, the Field enum and the signal switch belong together: a field's place in the list is the
 * index that the accessors and emitFieldSignal use, so a new field has to be added to all three at
 * the same place. Render mode and chart are kept as plain text and interpreted again on each read.
 */
#include "BoardTile.h"

#include "Board.h"

namespace vantorel {

const ModelClass &BoardTile::staticModelClass()
{
    // Built once, on the first call. The third value is true for the fields that may be absent,
    // board and chartSpecJSON. The board entry passes the address of Board::staticModelClass and
    // does not call it here.
    static const ModelClass modelClass(
        QStringLiteral("BoardTile"),
        {
            {QStringLiteral("id"), FieldKind::uuid, false, true, {}},
            {QStringLiteral("board"),
             FieldKind::toOne,
             true,
             false,
             {},
             &Board::staticModelClass,
             QStringLiteral("tiles"),
             DeleteRule::nullify},
            {QStringLiteral("name"), FieldKind::text, false, false, {}},
            {QStringLiteral("sql"), FieldKind::text, false, false, {}},
            {QStringLiteral("renderRaw"), FieldKind::text, false, false, {}},
            {QStringLiteral("chartSpecJSON"), FieldKind::text, true, false, {}},
            {QStringLiteral("sortOrder"), FieldKind::int64, false, false, {}},
            {QStringLiteral("columnSpan"), FieldKind::int64, false, false, QVariant(qint64(3))},
            {QStringLiteral("createdAt"), FieldKind::dateTime, false, false, {}},
        },
        [] { return new BoardTile(); });
    return modelClass;
}

BoardTile::BoardTile() : PersistentModel(staticModelClass()) { }

Board *BoardTile::board() const
{
    // The cast relies on the schema naming Board as the target of this field.
    return static_cast<Board *>(toOne(int(Field::board)));
}

void BoardTile::setBoard(Board *value)
{
    setToOne(int(Field::board), value);
}

// An index outside the enum matches no case and emits nothing.
void BoardTile::emitFieldSignal(int index)
{
    switch (Field(index)) {
    case Field::id:
        Q_EMIT idChanged();
        break;
    case Field::board:
        Q_EMIT boardChanged();
        break;
    case Field::name:
        Q_EMIT nameChanged();
        break;
    case Field::sql:
        Q_EMIT sqlChanged();
        break;
    case Field::renderRaw:
        Q_EMIT renderRawChanged();
        break;
    case Field::chartSpecJSON:
        Q_EMIT chartSpecJSONChanged();
        break;
    case Field::sortOrder:
        Q_EMIT sortOrderChanged();
        break;
    case Field::columnSpan:
        Q_EMIT columnSpanChanged();
        break;
    case Field::createdAt:
        Q_EMIT createdAtChanged();
        break;
    }
}

// Delegates to the private constructor so that the base has its model class before the setters
// run. The tile belongs to no board until setBoard is called.
BoardTile::BoardTile(const QString &name, const QString &sql, BoardTileRender render,
                     const std::optional<QString> &chartSpecJSON, qint64 sortOrder,
                     qint64 columnSpan, const QUuid &id, const QDateTime &createdAt)
    : BoardTile()
{
    setId(id);
    setName(name);
    setSql(sql);
    setRenderRaw(rawValue(render));
    // Stored as given, whatever the render mode and without checking that it decodes.
    setChartSpecJSON(chartSpecJSON);
    setSortOrder(sortOrder);
    setColumnSpan(columnSpan);
    setCreatedAt(createdAt);
}

// The comparison is case-sensitive, so "Chart" reads as table.
BoardTileRender BoardTile::render() const
{
    return renderRaw() == QLatin1String("chart") ? BoardTileRender::chart : BoardTileRender::table;
}

std::optional<ChartSpec> BoardTile::chartSpec() const
{
    const std::optional<QString> text = chartSpecJSON();
    if (!text)
        return std::nullopt;
    return ChartSpec::fromJsonText(text->toUtf8());
}

qint64 BoardTile::nextColumnSpan(qint64 span)
{
    // The candidates must stay ascending, since the first match is returned: 3 gives 4, 5 gives 6,
    // while 6 finds no match and wraps to 2.
    for (qint64 candidate : {2, 3, 4, 6}) {
        if (candidate > span)
            return candidate;
    }
    return 2;
}

QString rawValue(BoardTileRender render)
{
    return render == BoardTileRender::chart ? QStringLiteral("chart") : QStringLiteral("table");
}

} // namespace vantorel
