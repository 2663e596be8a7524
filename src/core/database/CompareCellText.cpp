#include "CompareCellText.h"

#include <QCollator>
#include <QLocale>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>

namespace vantorel {

namespace {

locale_t posixLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

std::optional<double> numberValue(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.front();
    if (first == QChar(0) || first == QLatin1Char('\t') || first == QLatin1Char('\n')
        || first == QLatin1Char('\v') || first == QLatin1Char('\f') || first == QLatin1Char('\r')
        || first == QLatin1Char(' '))
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    char *end = nullptr;
    const double value = ::strtod_l(utf8.constData(), &end, posixLocale());
    if (end != utf8.constData() + utf8.size())
        return std::nullopt;
    return value;
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

struct Collators
{
    QCollator folded;
    QCollator exact;
    Collators() : folded(QLocale::system()), exact(QLocale::system())
    {
        folded.setNumericMode(true);
        folded.setCaseSensitivity(Qt::CaseInsensitive);
        exact.setNumericMode(true);
        exact.setCaseSensitivity(Qt::CaseSensitive);
    }
};

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Compares digit runs by value: leading zeros dropped, then the longer number is the larger.
int compareDigitRuns(QStringView x, QStringView y)
{
    auto stripped = [](QStringView run) {
        qsizetype zeros = 0;
        while (zeros + 1 < run.size() && run.at(zeros) == QLatin1Char('0'))
            ++zeros;
        return run.mid(zeros);
    };
    const QStringView sx = stripped(x);
    const QStringView sy = stripped(y);
    if (sx.size() != sy.size())
        return sx.size() < sy.size() ? -1 : 1;
    return sign(sx.compare(sy));
}

int compareText(const QString &a, const QString &b)
{
    // Collators are not shared between threads. Their numeric mode is not available in every
    // locale (the C locale has none), so digit runs are compared here.
    thread_local Collators collators;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = isDigit(a.at(i));
        const bool digitB = isDigit(b.at(j));
        qsizetype endA = i;
        while (endA < a.size() && isDigit(a.at(endA)) == digitA)
            ++endA;
        qsizetype endB = j;
        while (endB < b.size() && isDigit(b.at(endB)) == digitB)
            ++endB;
        const QStringView runA = QStringView(a).mid(i, endA - i);
        const QStringView runB = QStringView(b).mid(j, endB - j);
        int r = 0;
        if (digitA && digitB)
            r = compareDigitRuns(runA, runB);
        else
            r = sign(collators.folded.compare(runA, runB));
        if (r)
            return r;
        i = endA;
        j = endB;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Equal when case and leading zeros are ignored: order them anyway, so only equal texts
    // compare equal.
    if (const int r = collators.exact.compare(a, b))
        return sign(r);
    return sign(QString::compare(a, b, Qt::CaseSensitive));
}

} // namespace

std::optional<double> cellNumber(const std::optional<QString> &text)
{
    return text ? numberValue(*text) : std::nullopt;
}

int compareCellText(const QString &a, const QString &b, bool numeric)
{
    if (numeric) {
        // Numbers come before every other text, so numbers by value and texts by name
        // together still make one total order.
        const auto x = numberValue(a);
        const auto y = numberValue(b);
        if (x.has_value() != y.has_value())
            return x ? -1 : 1;
        if (x && y) {
            const bool xNaN = std::isnan(*x);
            const bool yNaN = std::isnan(*y);
            if (xNaN || yNaN)
                return xNaN == yNaN ? 0 : (xNaN ? 1 : -1);
            return *x == *y ? 0 : (*x < *y ? -1 : 1);
        }
    }
    return compareText(a, b);
}

} // namespace vantorel
