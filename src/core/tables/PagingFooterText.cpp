/*
 * Builds the paging footer's texts from the page state and turns a typed page number into a page
 * index. Page numbers are one-based in text and zero-based in the state, and the conversion
 * happens here in both directions.
 */
#include "PagingFooterText.h"

#include "TableDataPageState.h"
#include "core/platform/BlankText.h"
#include "core/platform/StrictDecimal.h"

namespace vantorel::PagingFooterText {

namespace {

QString totalText(const TableDataPageState &page, const QLocale &locale)
{
    // An unknown total shows a dash without a mark; an estimate of 1234 shows as "~1,234" in an
    // English locale.
    const std::optional<qint64> total = page.effectiveTotal();
    if (!total)
        return QStringLiteral("\u2014");
    const QString mark = page.exactTotal() ? QString() : QStringLiteral("~");
    return mark + locale.toString(*total);
}

} // namespace

QString summary(const TableDataPageState &page, const QLocale &locale)
{
    if (page.rows().isEmpty())
        return QStringLiteral("0 rows \u00B7 total ") + totalText(page, locale);
    const auto [first, last] = page.visibleRange();
    return QStringLiteral("Showing %1\u2013%2 of %3")
        .arg(locale.toString(first), locale.toString(last), totalText(page, locale));
}

QString pageLabel(const TableDataPageState &page)
{
    const QString mark = page.exactTotal() ? QString() : QStringLiteral("~");
    return QStringLiteral("Page %1 of %2%3")
        .arg(page.pageIndex() + 1)
        .arg(mark)
        .arg(page.pageCount());
}

QString pageRangeHint(const TableDataPageState &page)
{
    return QStringLiteral("1 \u2013 %1").arg(page.pageCount());
}

std::optional<qint64> jumpTarget(const QString &text, qint64 pageCount)
{
    const std::optional<qint64> page
        = strictDecimalInteger(trimmedOfSpacesAndTabs(QStringView(text)));
    if (!page)
        return std::nullopt;
    // With 5 pages, "9" gives 4, "3" gives 2 and "-2" gives 0. Testing for values below 2 before
    // subtracting keeps the result from going negative, even when pageCount is 0.
    const qint64 clamped = std::min(*page, pageCount);
    return clamped < 2 ? 0 : clamped - 1;
}

} // namespace vantorel::PagingFooterText
