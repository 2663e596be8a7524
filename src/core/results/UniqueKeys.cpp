#include "UniqueKeys.h"

#include <QHash>
#include <QSet>

namespace vantorel {

QStringList uniqueKeys(const QStringList &names)
{
    // Every given name is taken up front, so a renamed key never meets a later column's name.
    QSet<QString> taken(names.begin(), names.end());
    if (taken.size() == names.size())
        return names;
    QStringList keys;
    keys.reserve(names.size());
    // The number each repeated name tried last, so many repeats of one name cost no rescans.
    QHash<QString, int> lastNumber;
    for (const QString &name : names) {
        const auto last = lastNumber.find(name);
        if (last == lastNumber.end()) {
            lastNumber.insert(name, 1);
            keys.append(name);
            continue;
        }
        QString key;
        do
            key = name + QLatin1Char('_') + QString::number(++*last);
        while (taken.contains(key));
        taken.insert(key);
        keys.append(key);
    }
    return keys;
}

} // namespace vantorel
