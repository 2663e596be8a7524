#include "UniqueKeys.h"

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
    QSet<QString> seen;
    for (const QString &name : names) {
        if (!seen.contains(name)) {
            seen.insert(name);
            keys.append(name);
            continue;
        }
        QString key;
        for (int n = 2;; ++n) {
            key = name + QLatin1Char('_') + QString::number(n);
            if (!taken.contains(key))
                break;
        }
        taken.insert(key);
        keys.append(key);
    }
    return keys;
}

} // namespace vantorel
