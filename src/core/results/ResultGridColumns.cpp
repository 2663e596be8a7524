/*
 * Turns the columns a query returned into what a result grid works from: column descriptions, a
 * lookup by name, the key for stored widths and the reason shown when editing is off. Nothing here
 * keeps state, so calls may come in any order. Positions count from 0 in the foreign key map and
 * in the lookup's answer, while column ids run one higher.
 */
#include "ResultGridColumns.h"

#include "GridWidths.h"

#include "core/platform/UuidText.h"

namespace vantorel {

QString sqlResultWidthsKey(const QUuid &connectionID)
{
    return kGridWidthsPrefix + QStringLiteral("sql.") + uuidText(connectionID);
}

QString readOnlyResultReason(bool connectionReadOnly)
{
    return connectionReadOnly
        ? QStringLiteral("Connection is read-only")
        : QStringLiteral(
            "Result isn't editable — needs a single-table query that includes its primary key");
}

QList<ColumnInfo> resultGridColumns(const QList<QueryColumn> &columns,
                                    const QHash<qint64, FKTarget> &foreignKeys)
{
    QList<ColumnInfo> infos;
    infos.reserve(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        ColumnInfo info;
        // The third column, i = 2, gets id 3, yet its foreign key is still looked up under 2.
        info.id = qint32(i + 1);
        info.name = columns.at(i).name;
        info.dataType = columns.at(i).dataType;
        info.typeName = columns.at(i).catalogueTypeName();
        if (const auto target = foreignKeys.constFind(i); target != foreignKeys.constEnd()) {
            info.isForeignKey = true;
            info.fkTarget = *target;
        }
        infos.append(std::move(info));
    }
    return infos;
}

std::optional<qsizetype> firstColumnNamed(const QList<QueryColumn> &columns,
                                          const QString &columnName)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).name == columnName)
            return i;
    }
    return std::nullopt;
}

} // namespace vantorel
