#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace vantorel {

class TableDataPageState;

// The texts of the paging footer and the reading of its page-jump field.
namespace PagingFooterText {

// "Showing 101–150 of 1,234", or "0 rows · total —" for an empty page; numbers grouped as
// locale groups them, the total marked "~" while only an estimate is known.
QString summary(const TableDataPageState &page, const QLocale &locale);
// "Page 3 of 25", "~" before the count while the total is not exact.
QString pageLabel(const TableDataPageState &page);
// "1 – 25".
QString pageRangeHint(const TableDataPageState &page);
// The zero-based page a jump text asks for on pageCount pages: a decimal 64-bit integer with an
// optional sign, spaces and tabs around it, clamped to the last page; 1 and below go to the
// first. Nothing for any other text.
std::optional<qint64> jumpTarget(const QString &text, qint64 pageCount);

} // namespace PagingFooterText

} // namespace vantorel
