#pragma once

#include <QList>
#include <QString>

namespace vantorel {

// Which characters of a bullet's paragraph are emphasised: the first exact occurrence of each
// chosen word, in list order; overlapping entries all apply.
class BulletEmphasis
{
public:
    struct Range
    {
        qsizetype start;
        qsizetype length;
        friend bool operator==(const Range &, const Range &) = default;
    };

    static QList<Range> ranges(const QString &text, const QStringList &bold);
    // One flag per UTF-16 unit of text: true where emphasised.
    static QList<bool> mask(const QString &text, const QStringList &bold);
};

} // namespace vantorel
