#pragma once

namespace vantorel {

struct ColumnInfo;

// How much room a grid column wants when the auto-fit hands out spare width: compact columns
// (numbers, booleans, dates, UUIDs) barely grow, wide ones (texts, JSON, binary) grow most.
enum class ColumnWidthClass { compact, medium, wide };

ColumnWidthClass columnWidthClass(const ColumnInfo &column);
// The column's share of spare width relative to the others: 1, 2 or 3.
double columnWidthWeight(ColumnWidthClass widthClass);
// The widest the auto-fit makes a column at growth factor: compact columns stop 40 past their
// natural width whatever the factor.
double columnWidthCap(ColumnWidthClass widthClass, double naturalWidth, double growthFactor);

} // namespace vantorel
