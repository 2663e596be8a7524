#include "RowSorting.h"

#include "core/database/CompareCellText.h"
#include "core/database/MemoryRows.h"
#include "core/database/RowStoreScan.h"
#include "core/platform/Background.h"
#include "core/platform/Utf8Text.h"

#include <QCoroFuture>
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace vantorel {

namespace {

// How many rows go between two looks at the cancellation token.
constexpr qint64 kRowsPerCancelCheck = 4096;

struct NumberEntry
{
    double value;
    qint64 position;
};

struct TextEntry
{
    QString text;
    qint64 position;
};

// The cells of a sort split by how they order, each part in incoming order: absent cells;
// and, present, numbers, NaNs and other texts (numeric sorts), or texts alone. Every number
// comes before every NaN and every NaN before every text, so sorting each part on its own
// and joining them gives the order compareCellText gives the whole, with a number parsed
// once a cell rather than at every comparison.
class SortParts
{
public:
    explicit SortParts(bool numeric) : m_numeric(numeric) { }

    void add(qint64 position, const CellBytes &cell)
    {
        if (!cell)
            m_absent.push_back(position);
        else if (!m_numeric || !addNumber(position, utf8CellNumber(*cell)))
            m_texts.push_back({textFromUtf8(*cell), position});
    }

    void add(qint64 position, const CellText &cell)
    {
        if (!cell)
            m_absent.push_back(position);
        else if (!m_numeric || !addNumber(position, utf8CellNumber(cell->toUtf8())))
            m_texts.push_back({*cell, position});
    }

    // Equal cells keep their incoming order in either direction.
    QList<qint64> sorted(bool nullsFirst, bool ascending)
    {
        sortNumbers(ascending);
        sortTexts(ascending);
        QList<qint64> order;
        order.reserve(qsizetype(m_absent.size() + m_numbers.size() + m_nans.size()
                                + m_texts.size()));
        if (nullsFirst)
            appendPositions(order, m_absent);
        if (ascending) {
            appendPositions(order, m_numbers);
            appendPositions(order, m_nans);
            appendPositions(order, m_texts);
        } else {
            appendPositions(order, m_texts);
            appendPositions(order, m_nans);
            appendPositions(order, m_numbers);
        }
        if (!nullsFirst)
            appendPositions(order, m_absent);
        return order;
    }

private:
    bool addNumber(qint64 position, std::optional<double> number)
    {
        if (!number)
            return false;
        if (std::isnan(*number))
            m_nans.push_back(position);
        else
            m_numbers.push_back({*number, position});
        return true;
    }

    void sortNumbers(bool ascending)
    {
        const auto before = [ascending](const NumberEntry &a, const NumberEntry &b) {
            return ascending ? a.value < b.value : a.value > b.value;
        };
        std::stable_sort(m_numbers.begin(), m_numbers.end(), before);
    }

    void sortTexts(bool ascending)
    {
        const auto before = [ascending](const TextEntry &a, const TextEntry &b) {
            const int order = compareCellText(a.text, b.text, false);
            return ascending ? order < 0 : order > 0;
        };
        std::stable_sort(m_texts.begin(), m_texts.end(), before);
    }

    template<typename Entry>
    static void appendPositions(QList<qint64> &order, const std::vector<Entry> &entries)
    {
        for (const Entry &entry : entries) {
            if constexpr (std::is_same_v<Entry, qint64>)
                order.append(entry);
            else
                order.append(entry.position);
        }
    }

    bool m_numeric;
    std::vector<qint64> m_absent;
    std::vector<NumberEntry> m_numbers;
    std::vector<qint64> m_nans;
    std::vector<TextEntry> m_texts;
};

// Reads the column in row order, from the stored UTF-8 where the store keeps it; false once
// the token is cancelled.
bool gatherColumn(const RowStore &rows, qsizetype column, const CancellationToken &token,
                  SortParts &parts)
{
    const qint64 count = rows.count();
    if (const MemoryRows *memory = rows.memoryRows()) {
        for (qint64 i = 0; i < count; ++i) {
            if ((i & (kRowsPerCancelCheck - 1)) == 0 && token.isCancelled())
                return false;
            parts.add(i, memory->cellBytes(i, column));
        }
        return true;
    }
    if (rows.backing() == RowStore::Backing::disk) {
        bool cancelled = false;
        scanRowBytes(rows, 0, count, [&](qint64 i, std::span<const CellBytes> cells) {
            if ((i & (kRowsPerCancelCheck - 1)) == 0 && token.isCancelled()) {
                cancelled = true;
                return false;
            }
            parts.add(i, column >= 0 && size_t(column) < cells.size() ? cells[size_t(column)]
                                                                     : CellBytes());
            return true;
        });
        return !cancelled;
    }
    for (qint64 i = 0; i < count; ++i) {
        if ((i & (kRowsPerCancelCheck - 1)) == 0 && token.isCancelled())
            return false;
        parts.add(i, rows.cell(i, column));
    }
    return true;
}

QList<qint64> gatherAndSort(const RowStore &rows, qsizetype column, bool ascending, bool nullsFirst,
                            bool numeric, const CancellationToken &token)
{
    SortParts parts(numeric);
    if (!gatherColumn(rows, column, token, parts) || token.isCancelled())
        return {};
    return parts.sorted(nullsFirst, ascending);
}

} // namespace

void sortRowIndices(QList<qint64> &indices, const QList<CellText> &cells, bool nullsFirst,
                    bool numeric, bool ascending)
{
    SortParts parts(numeric);
    for (const qint64 index : std::as_const(indices))
        parts.add(index, cells.at(index));
    indices = parts.sorted(nullsFirst, ascending);
}

QCoro::Task<QList<qint64>> sortedRowOrder(RowStore rows, qsizetype column, bool ascending,
                                          bool nullsFirst, bool numeric, CancellationToken token)
{
    QFuture<QList<qint64>> sorted = runInBackground(
        [=] { return gatherAndSort(rows, column, ascending, nullsFirst, numeric, token); });
    co_return co_await std::move(sorted);
}

} // namespace vantorel
