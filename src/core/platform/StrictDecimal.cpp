#include "StrictDecimal.h"

#include <QString>

#include <algorithm>

namespace vantorel {

std::optional<qint64> strictDecimalInteger(QStringView text)
{
    const bool signed_ = !text.isEmpty() && (text.front() == u'+' || text.front() == u'-');
    const QStringView digits = text.sliced(signed_ ? 1 : 0);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        }))
        return std::nullopt;
    // toLongLong takes the sign and refuses what does not fit. QString's: the release Qt
    // library exports no QStringView::toLongLong.
    bool ok = false;
    const qint64 value = text.toString().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace vantorel
