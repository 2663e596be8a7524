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

QChar closingQuote(QChar open)
{
    switch (open.unicode()) {
    case u'"':
    case u'\'':
    case u'`':
        return open;
    case 0x201C:
        return QChar(0x201D);
    case 0x2018:
        return QChar(0x2019);
    default:
        return {};
    }
}

// A quote closes a value where a word could not go on: at the end, before white space or
// punctuation. Inside a value (O'Brien) it does not.
bool endsValue(const QString &text, qsizetype at)
{
    if (at + 1 >= text.size())
        return true;
    const QChar next = text.at(at + 1);
    return next.isSpace() || QStringView(u".,;:)]}").contains(next);
}

qsizetype lineEnd(const QString &text, qsizetype from)
{
    const qsizetype end = text.indexOf(u'\n', from);
    return end < 0 ? text.size() : end;
}

// Where a parenthesised value that starts at open ends: the first ")" that closes as many
// as the value opened and stands where a word could not go on; else the line's last ")".
// -1 without one.
qsizetype closingParenthesis(const QString &text, qsizetype open)
{
    const qsizetype end = lineEnd(text, open);
    int depth = 0;
    for (qsizetype i = open + 1; i < end; ++i) {
        if (text.at(i) == u'(') {
            ++depth;
        } else if (text.at(i) == u')') {
            if (depth == 0 && endsValue(text, i))
                return i;
            depth = std::max(0, depth - 1);
        }
    }
    const qsizetype close = text.lastIndexOf(u')', end - 1);
    return close > open ? close : -1;
}

bool opensDetailValue(const QString &text, qsizetype at)
{
    if (text.at(at) != u'(' || at == 0)
        return false;
    return text.at(at - 1) == u'='
        || QStringView(text).first(at).endsWith(u"contains ", Qt::CaseInsensitive);
}

} // namespace

QString failureTextForModel(const QString &error, const QString &sql)
{
    QString out;
    out.reserve(error.size());
    const auto keepOrHide = [&](qsizetype from, qsizetype to) {
        // The value lies in [from, to).
        const QStringView value = QStringView(error).sliced(from, to - from);
        if (value.isEmpty() || sql.contains(value, Qt::CaseInsensitive))
            out += value;
        else
            out += kEllipsis;
    };
    qsizetype i = 0;
    while (i < error.size()) {
        const QChar c = error.at(i);
        const QChar close = closingQuote(c);
        // An apostrophe inside a word ("doesn't") opens nothing.
        if (!close.isNull() && (i == 0 || !error.at(i - 1).isLetterOrNumber())) {
            const qsizetype end = lineEnd(error, i + 1);
            qsizetype j = i + 1;
            while (j < end && !(error.at(j) == close && endsValue(error, j)))
                ++j;
            out += c;
            keepOrHide(i + 1, j);
            if (j < end)
                out += close;
            i = j < end ? j + 1 : end;
            continue;
        }
        if (opensDetailValue(error, i)) {
            if (const qsizetype j = closingParenthesis(error, i); j > 0) {
                out += c;
                keepOrHide(i + 1, j);
                out += u')';
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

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
