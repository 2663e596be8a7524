#include "ResultTextForModel.h"

#include "core/platform/GraphemeText.h"

#include <QStringList>
#include <algorithm>

namespace vantorel {

namespace {

const QString kSeparator = QStringLiteral(" | ");
const QString kEllipsis = QString(QChar(0x2026));

QString tableLine(QStringList cells, bool moreColumns)
{
    if (moreColumns)
        cells.append(kEllipsis);
    return cells.join(kSeparator) + u'\n';
}

} // namespace

QString resultTextForModel(const QString &sql, const QueryResult &result,
                           const ModelResultLimits &limits)
{
    const qsizetype columnCount = result.columns.size();
    const qsizetype shownColumns = std::min(columnCount, limits.maxColumns);
    const bool moreColumns = columnCount > limits.maxColumns;

    QString text = QStringLiteral("Result of running:\n") + sql + QStringLiteral("\n\n");
    QStringList names;
    for (qsizetype c = 0; c < shownColumns; ++c)
        names.append(result.columns[c].name);
    text += tableLine(names, moreColumns);
    qsizetype length = graphemeCount(text);

    const qint64 rowCount = result.rows.count();
    qint64 appended = 0;
    bool budgetStopped = false;
    for (qint64 r = 0; r < std::min(rowCount, limits.maxRows); ++r) {
        const Row row = result.rows.row(r);
        QStringList cells;
        for (qsizetype c = 0; c < shownColumns; ++c) {
            const CellText cell = row.value(c);
            cells.append(cell ? cutToGraphemes(*cell, limits.maxCellCharacters)
                              : QStringLiteral("NULL"));
        }
        const QString line = tableLine(cells, moreColumns);
        const qsizetype lineLength = graphemeCount(line);
        if (length + lineLength > limits.maxTextCharacters) {
            budgetStopped = true;
            break;
        }
        text += line;
        length += lineLength;
        ++appended;
    }

    QStringList parts;
    if (appended < rowCount)
        parts.append(
            QStringLiteral("showing first %1 of %2 rows (%3) — use aggregates or a "
                           "tighter filter for totals")
                .arg(appended)
                .arg(rowCount)
                .arg(budgetStopped ? QStringLiteral("context budget") : QStringLiteral("row cap")));
    else
        parts.append(QStringLiteral("%1 row%2")
                         .arg(rowCount)
                         .arg(rowCount == 1 ? QString() : QStringLiteral("s")));
    if (moreColumns)
        parts.append(
            QStringLiteral("showing first %1 of %2 columns — select fewer columns to see the rest")
                .arg(limits.maxColumns)
                .arg(columnCount));
    text += QStringLiteral("\n(") + parts.join(QStringLiteral("; ")) + u')';
    return text;
}

} // namespace vantorel
