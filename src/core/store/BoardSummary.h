#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace vantorel {

// The value form of a board that search lists: its id, name and tile names in tile order.
struct BoardSummary
{
    QUuid id;
    QString name;
    QStringList tileNames;

    bool operator==(const BoardSummary &other) const = default;
};

inline size_t qHash(const BoardSummary &summary, size_t seed = 0)
{
    return qHashMulti(seed, summary.id, summary.name, summary.tileNames);
}

} // namespace vantorel
