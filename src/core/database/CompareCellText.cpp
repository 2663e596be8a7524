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

int compareText(const QString &a, const QString &b)
{
    // Collators are not shared between threads.
    thread_local Collators collators;
    if (const int r = collators.folded.compare(a, b))
        return sign(r);
    if (const int r = collators.exact.compare(a, b))
        return sign(r);
    return sign(QString::compare(a, b, Qt::CaseSensitive));
}

} // namespace

int compareCellText(const QString &a, const QString &b, bool numeric)
{
    if (numeric) {
        const auto x = numberValue(a);
        const auto y = x ? numberValue(b) : std::nullopt;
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
