/*
 * Sorts a column into one of three width classes by its type, then turns that class into a weight
 * and an upper bound for the auto-fit.
 */
#include "ColumnWidthClass.h"

#include "core/database/ColumnInfo.h"

namespace vantorel {

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (text.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

} // namespace

ColumnWidthClass columnWidthClass(const ColumnInfo &column)
{
    const QString dataType = column.dataType.toLower();
    if (column.isNumeric() || column.typeName == QLatin1String("bool") || column.isTemporal()
        || dataType.contains(QLatin1String("uuid")))
        return ColumnWidthClass::compact;
    // Decided before the text search, so an enum whose name happens to hold "text" or "char" stays
    // medium.
    if (column.typeKind == QLatin1String("e"))
        return ColumnWidthClass::medium;
    // Matches parts of the lower-cased name: "character varying" is wide through "char".
    if (containsAny(dataType, {"json", "text", "char", "xml", "bytea"}))
        return ColumnWidthClass::wide;
    return ColumnWidthClass::medium;
}

double columnWidthWeight(ColumnWidthClass widthClass)
{
    switch (widthClass) {
    case ColumnWidthClass::compact:
        return 1;
    case ColumnWidthClass::medium:
        return 2;
    case ColumnWidthClass::wide:
        return 3;
    }
    return 1;
}

double columnWidthCap(ColumnWidthClass widthClass, double naturalWidth, double growthFactor)
{
    switch (widthClass) {
    case ColumnWidthClass::compact:
        return naturalWidth + 40;
    case ColumnWidthClass::medium:
        return 360 * growthFactor;
    case ColumnWidthClass::wide:
        // At a growth factor of 1.5 this gives 840, against 540 for a medium column.
        return 560 * growthFactor;
    }
    return naturalWidth;
}

} // namespace vantorel
