#pragma once

#include <QList>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>

namespace vantorel {

// The raw texts of a persisted enumeration whose cases count up from zero, in case order.
// Matching a text is exact: case and surrounding white space matter.
template<typename E, std::size_t N>
struct RawEnumTable
{
    std::array<const char *, N> texts;

    QString raw(E value) const { return QString::fromLatin1(texts[std::size_t(value)]); }

    std::optional<E> parse(const QString &raw) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (raw == QLatin1String(texts[i]))
                return E(i);
        }
        return std::nullopt;
    }

    QList<E> all() const
    {
        QList<E> cases;
        for (std::size_t i = 0; i < N; ++i)
            cases.append(E(i));
        return cases;
    }
};

} // namespace vantorel
