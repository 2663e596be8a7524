/*
 * Remembers grid column widths in the user defaults, one dictionary of column name to width per
 * table. gridWidthsKey builds the key that saving and loading must share. Both go through
 * storedWidths, so they agree on which stored values count as valid.
 */
#include "GridWidths.h"

#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"

#include <QUuid>
#include <QVariantMap>

namespace vantorel {

namespace {

QString escapedName(const QString &name)
{
    QString escaped;
    escaped.reserve(name.size());
    for (const QChar c : name) {
        switch (c.unicode()) {
        // The percent sign has to be escaped as well, or two names could meet: "a.b" becomes
        // "a%2Eb", while a name that is literally "a%2Eb" becomes "a%252Eb".
        case '%':
            escaped += QLatin1String("%25");
            break;
        case '.':
            escaped += QLatin1String("%2E");
            break;
        case '/':
            escaped += QLatin1String("%2F");
            break;
        case '\\':
            escaped += QLatin1String("%5C");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool isNumber(const QVariant &value)
{
    // Only true number types pass; a bool or a numeric text is refused, although QVariant could
    // convert either to a double.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The stored dictionary, or nothing when the value is missing or of another shape.
std::optional<QVariantMap> storedWidths(const UserDefaults &defaults, const QString &key)
{
    if (key.isEmpty())
        return std::nullopt;
    const QVariant value = defaults.value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap widths = value.toMap();
    // One value that is not a number rejects the whole dictionary, not just its own entry.
    for (auto it = widths.cbegin(); it != widths.cend(); ++it) {
        if (!isNumber(*it))
            return std::nullopt;
    }
    return widths;
}

} // namespace

QString gridWidthsKey(const QUuid &connectionId, const QString &schema, const QString &table)
{
    return kGridWidthsPrefix + uuidText(connectionId) + QLatin1Char('.') + escapedName(schema)
        + QLatin1Char('.') + escapedName(table);
}

void saveGridColumnWidth(UserDefaults &defaults, const QString &column, const QString &key,
                         double width)
{
    if (key.isEmpty())
        return;
    // The dictionary is stored as one value, so it is read, changed and written back whole to keep
    // the other columns.
    QVariantMap widths = storedWidths(defaults, key).value_or(QVariantMap());
    widths.insert(column, width);
    defaults.setValue(key, widths);
}

QHash<QString, double> persistedGridWidths(const UserDefaults &defaults, const QString &key)
{
    QHash<QString, double> widths;
    const std::optional<QVariantMap> stored = storedWidths(defaults, key);
    if (!stored)
        return widths;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it)
        widths.insert(it.key(), it->toDouble());
    return widths;
}

} // namespace vantorel
