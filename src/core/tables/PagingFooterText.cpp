#include "PagingFooterText.h"

#include "TableDataPageState.h"

namespace vantorel::PagingFooterText {

namespace {

QString totalText(const TableDataPageState &page, const QLocale &locale)
{
    const std::optional<qint64> total = page.effectiveTotal();
    if (!total)
        return QStringLiteral("\u2014");
    const QString mark = page.exactTotal() ? QString() : QStringLiteral("~");
    return mark + locale.toString(*total);
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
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
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    const QStringView number = QStringView(text).sliced(begin, end - begin);
    const qsizetype digitsFrom = !number.isEmpty() && (number[0] == u'+' || number[0] == u'-');
    if (number.size() == digitsFrom)
        return std::nullopt;
    for (QChar c : number.sliced(digitsFrom)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 page = number.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    const qint64 clamped = std::min(page, pageCount);
    return clamped < 2 ? 0 : clamped - 1;
}

} // namespace vantorel::PagingFooterText
