/*
 * Works out how wide the columns of a data grid should be, in two stages. naturalWidths measures
 * header texts and a sample of rows through callbacks the caller supplies; autoFitWidths takes
 * those widths, index for index, and hands spare room to the columns without a persisted width.
 * startWidth needs no rows and estimates from character counts alone. No state is kept between
 * calls, so a changed sort or result has to be measured again before fitting.
 */
#include "GridColumnSizing.h"

#include "ColumnWidthClass.h"
#include "GridCellRules.h"

#include "core/database/ColumnInfo.h"
#include "core/database/RowStore.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace vantorel {

namespace {

QString sortSuffix(const ColumnInfo &column, const std::optional<SortKey> &sort)
{
    if (!sort || sort->columnName != column.name)
        return {};
    // Tested before the direction, so a key with nullsFirst shows NASC whatever its direction
    // says.
    if (sort->nullsFirst)
        return QStringLiteral("  \u2205\u2191 NASC");
    if (sort->direction == SortDirection::desc)
        return QStringLiteral("  \u25be DESC");
    return QStringLiteral("  \u25b4 ASC");
}

// A natural width stops at a cap of a few hundred pixels, which this many characters of any
// text pass; measuring a value of megabytes whole would take seconds.
constexpr qsizetype kMeasuredCharacters = 1024;

double naturalWidth(const ColumnInfo &column, qsizetype index, const QList<Row> &sample,
                    double headerWidth, const TextWidth &cellWidth, const GridSizingLimits &limits)
{
    // Added after the text is rounded up: a text of 100.2 points needs 101 + 12 = 113, or 101 + 34
    // = 135 in a foreign key column.
    const double cellExtra = column.fkTarget ? 34 : 12;
    double width = headerWidth;
    static const QString nullText = QStringLiteral("NULL");
    for (const Row &row : sample) {
        // The width only grows, so once it is at the cap no later row can change the result. A
        // wide header can end the loop before the first cell is measured.
        if (width >= limits.naturalCap)
            break;
        // The conditional yields a temporary, which the const reference keeps alive for the rest
        // of the loop body.
        const CellText &cell = index < row.size() ? row.at(index) : std::nullopt;
        const QString measured = cell ? leadingPart(*cell, kMeasuredCharacters) : nullText;
        width = std::max(width, std::ceil(cellWidth(measured)) + cellExtra);
    }
    if (width >= limits.naturalCap)
        return limits.naturalCap;
    return std::clamp(width, limits.minimumWidth, limits.naturalCap);
}

} // namespace

qsizetype characterCount(const QString &text)
{
    qsizetype count = 0;
    for (const QChar c : text) {
        // Skipping low surrogates counts a pair once, by its high half.
        if (!c.isLowSurrogate())
            ++count;
    }
    return count;
}

double startWidth(const ColumnInfo &column)
{
    // The type counts two characters more than its length: name "id" and type "integer" give
    // max(2, 9) = 9, so 9 * 7.5 + 32 = 99.5 points. A name of 40 characters would give 332 and is
    // held at 280.
    const qsizetype characters
        = std::max(characterCount(column.name), characterCount(column.dataType) + 2);
    return std::clamp(double(characters) * 7.5 + 32, 80.0, 280.0);
}

QString headerTitle(const ColumnInfo &column, const std::optional<SortKey> &sort)
{
    QString title = column.name;
    if (column.fkTarget)
        title += QStringLiteral("  \u2197");
    return title + sortSuffix(column, sort);
}

QList<double> naturalWidths(const QList<ColumnInfo> &columns, const RowStore &rows,
                            const std::optional<SortKey> &sort, const TextWidth &headerWidth,
                            const TextWidth &cellWidth, const GridSizingLimits &limits)
{
    // One read of the sampled rows serves every column, so a spilled store decodes them once.
    const qint64 sampled
        = std::clamp(rows.count(), qint64(0), std::max(limits.sampledRows, qint64(0)));
    const QList<Row> sample = rows.rowsInRange(0, sampled);
    QList<double> widths;
    widths.reserve(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // Measured with the arrow and sort suffix included, so sorting by a column can widen it.
        const double header = std::ceil(headerWidth(headerTitle(columns.at(i), sort))) + 18;
        widths.append(naturalWidth(columns.at(i), i, sample, header, cellWidth, limits));
    }
    return widths;
}

namespace {

// A column open to growth: width changes from pass to pass, while natural stays put because the
// cap is computed from it.
struct Column
{
    double width = 0;
    double natural = 0;
    ColumnWidthClass widthClass = ColumnWidthClass::medium;
};

// One growth pass at factor; false when growth should end altogether.
bool grow(QList<Column> &flexible, double remaining, double factor)
{
    const auto flexibleTotal = [&] {
        double total = 0;
        for (const Column &column : flexible)
            total += column.width;
        return total;
    };
    double slack = remaining - flexibleTotal();
    // Half a point is the tolerance throughout: less slack than that is not worth another pass,
    // and a column that close to its cap counts as full.
    if (slack <= 0.5)
        return false;
    const auto cap = [factor](const Column &column) {
        return columnWidthCap(column.widthClass, column.natural, factor);
    };
    QSet<qsizetype> candidates;
    for (qsizetype i = 0; i < flexible.size(); ++i) {
        if (flexible.at(i).width < cap(flexible.at(i)) - 0.5)
            candidates.insert(i);
    }
    // Each round offers the slack by weight, and what full columns could not take goes to the rest
    // in the next round. With slack 90 and weights 1 and 2 the shares are 30 and 60; if the first
    // column has room for 10 only, it takes 10 and drops out, and the remaining 20 are offered to
    // the second alone.
    while (slack > 0.5 && !candidates.isEmpty()) {
        double totalWeight = 0;
        for (const qsizetype i : std::as_const(candidates))
            totalWeight += columnWidthWeight(flexible.at(i).widthClass);
        // Keeps the share below from dividing by zero when no candidate carries weight.
        if (totalWeight <= 0)
            break;
        double distributed = 0;
        QSet<qsizetype> saturated;
        for (const qsizetype i : std::as_const(candidates)) {
            Column &column = flexible[i];
            const double share = columnWidthWeight(column.widthClass) / totalWeight * slack;
            const double room = cap(column) - column.width;
            // A column already past its cap gets nothing rather than a negative amount, so growing
            // does not shrink it.
            const double add = room >= 0 ? std::min(room, share) : 0;
            column.width += add;
            distributed += add;
            if (column.width >= cap(column) - 0.5)
                saturated.insert(i);
        }
        // Removed only after the round, because the loop above is still iterating over candidates.
        candidates.subtract(saturated);
        slack -= distributed;
        if (distributed <= 0.5)
            break;
    }
    return true;
}

} // namespace

std::optional<QList<double>> autoFitWidths(const QList<ColumnInfo> &columns,
                                           const QList<double> &naturals,
                                           const QHash<QString, double> &persisted,
                                           double available, const GridSizingLimits &limits)
{
    if (columns.isEmpty() || naturals.size() != columns.size())
        return std::nullopt;
    // With the default spacing, 3 columns in 1000 points leave 1000 - 24 - 4 = 972 to hand out.
    const double budget = available - limits.intercellSpacing * double(columns.size()) - 4;
    // Written as a negated comparison so that a NaN budget is turned away too.
    if (!(budget > 0))
        return std::nullopt;

    QList<double> widths(columns.size());
    QList<Column> flexible;
    QList<qsizetype> flexibleIndexes;
    double fixedTotal = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // Looked up by name, so columns that share a name share the persisted width.
        const auto stored = persisted.constFind(columns.at(i).name);
        if (stored != persisted.constEnd()) {
            widths[i] = *stored;
            fixedTotal += *stored;
        } else {
            flexible.append({naturals.at(i), naturals.at(i), columnWidthClass(columns.at(i))});
            flexibleIndexes.append(i);
        }
    }

    if (!flexible.isEmpty()) {
        // Negative when the persisted widths alone exceed the budget; the flexible columns then
        // keep their natural widths, since nothing here shrinks a column to fit.
        const double remaining = budget - fixedTotal;
        double naturalTotal = 0;
        for (const Column &column : std::as_const(flexible))
            naturalTotal += column.width;
        if (remaining > naturalTotal) {
            // The second pass continues from the widths the first one left. It is skipped when the
            // first found no slack, and ends at once when the first used the slack up.
            for (const double factor : {1.0, 1.4}) {
                if (!grow(flexible, remaining, factor))
                    break;
            }
        }
        for (qsizetype k = 0; k < flexible.size(); ++k)
            widths[flexibleIndexes.at(k)] = flexible.at(k).width;
    }

    // The limits bind persisted widths as well: with the defaults a stored 20 comes out as 60.
    for (double &width : widths)
        width = std::clamp(width, limits.minimumWidth, limits.maximumWidth);
    return widths;
}

} // namespace vantorel
