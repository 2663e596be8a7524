/*
 * Decides whether a grid cell may be edited and turns values into the short texts of labels,
 * tooltips and titles. Both shortening functions first look for a line break to cut at within
 * their reach and only then cut by length, through leadingPart, so that a huge value is not
 * scanned to its end.
 */
#include "GridCellRules.h"

#include <algorithm>

namespace vantorel {

CellEditAccess cellEditAccess(const DataTableInputs &inputs, int column)
{
    // A read-only result wins over the column set; in an editable one, an absent set leaves every
    // column open.
    if (!inputs.isEditable)
        return {false, inputs.readOnlyReason.value_or(QStringLiteral("Read-only"))};
    if (!inputs.editableColumns || inputs.editableColumns->contains(column))
        return {true, std::nullopt};
    return {false, QStringLiteral("Computed column — not editable")};
}

namespace {

bool isLineBreak(QChar c)
{
    const char16_t unit = c.unicode();
    return unit == u'\n' || unit == u'\r' || unit == u'\u2028' || unit == u'\u2029';
}

// The index of the first line break within the first `reach` units, or -1.
qsizetype firstLineBreak(const QString &value, qsizetype reach)
{
    const qsizetype end = std::min(value.size(), reach);
    for (qsizetype i = 0; i < end; ++i) {
        if (isLineBreak(value.at(i)))
            return i;
    }
    return -1;
}

// Where the value is cut to keep at most `lines` lines, or -1 when no more follow.
qsizetype afterLines(const QString &value, qsizetype reach, qsizetype lines)
{
    // The last unit is left out because a newline there has no line after it: with lines at 1,
    // "a\nb" is cut at index 1, while "a\n" gives -1 and stays whole.
    const qsizetype end = std::min(value.size() - 1, reach);
    qsizetype seen = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (value.at(i) == u'\n' && ++seen == lines)
            return i;
    }
    return -1;
}

} // namespace

bool spansLines(const QString &value)
{
    return firstLineBreak(value, value.size()) >= 0;
}

QString leadingPart(const QString &value, qsizetype units)
{
    if (value.size() <= units)
        return value;
    units = std::max<qsizetype>(units, 0);
    // For "a" followed by one emoji, three units in all, a limit of 2 would end on the high
    // surrogate, so only "a" is kept.
    if (units > 0 && value.at(units - 1).isHighSurrogate())
        --units;
    return value.left(units);
}

QString cellLabelText(const QString &value, qsizetype reach)
{
    const qsizetype lineBreak = firstLineBreak(value, reach);
    if (lineBreak >= 0)
        return value.left(lineBreak) + QChar(0x2026);
    if (value.size() > reach)
        return leadingPart(value, reach) + QChar(0x2026);
    return value;
}

QString cellToolTipText(const QString &value)
{
    // A value of 41 short lines keeps its first 40, with the ellipsis on a line of its own; a cut
    // by length puts it straight after the text.
    const qsizetype cut = afterLines(value, kCellToolTipReach, kCellToolTipLines);
    if (cut >= 0)
        return value.left(cut) + QStringLiteral("\n\u2026");
    if (value.size() > kCellToolTipReach)
        return leadingPart(value, kCellToolTipReach) + QChar(0x2026);
    return value;
}

CellText afterNullToggle(const CellText &value, bool on)
{
    if (on)
        return std::nullopt;
    return value.value_or(QString());
}

QString selectedRowsTitle(qsizetype count)
{
    return QStringLiteral("%1 row%2 selected")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString foreignKeyArrowToolTip(const FKTarget &target, const QString &value)
{
    // One call fills all four places, so a "%1" inside the value is shown as it is and not taken
    // for a placeholder.
    return QStringLiteral("Open %1.%2.%3 = %4  →")
        .arg(target.schema, target.table, target.column, value);
}

} // namespace vantorel
