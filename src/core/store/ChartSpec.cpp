/*
 * Converts chart specifications to and from JSON and hashes them. Writing goes from toJsonText
 * through toJson, and reading is strict: one missing or badly typed required part rejects the
 * whole object, so callers get a complete spec or nothing.
 */
#include "ChartSpec.h"

#include "JsonValues.h"
#include "RawEnumTable.h"

#include <QHashFunctions>
#include <QJsonArray>

namespace vantorel {

namespace {
// The texts stand in the same order as the enumerators of Kind, and they are what the JSON stores.
constexpr RawEnumTable<ChartSpec::Kind, 3> kKinds {{"line", "bar", "pie"}};
const QString kType = QStringLiteral("type");
const QString kX = QStringLiteral("x");
const QString kY = QStringLiteral("y");
const QString kTitle = QStringLiteral("title");
} // namespace

size_t qHash(const ChartSpec &spec, size_t seed)
{
    // Hashing has_value() separately keeps a missing title apart from an empty one, which also
    // compare as unequal.
    return qHashMulti(seed, int(spec.type), spec.x, spec.y, spec.title.has_value(),
                      spec.title.value_or(QString()));
}

QList<ChartSpec::Kind> allChartKinds()
{
    return kKinds.all();
}

QString rawValue(ChartSpec::Kind kind)
{
    return kKinds.raw(kind);
}

std::optional<ChartSpec::Kind> chartKindFromRaw(const QString &raw)
{
    return kKinds.parse(raw);
}

QJsonObject ChartSpec::toJson() const
{
    QJsonObject object;
    object.insert(kType, rawValue(type));
    object.insert(kX, x);
    object.insert(kY, QJsonArray::fromStringList(y));
    if (title)
        object.insert(kTitle, *title);
    return object;
}

std::optional<ChartSpec> ChartSpec::fromJson(const QJsonObject &object)
{
    std::optional<QString> typeText;
    std::optional<QString> xText;
    ChartSpec spec;
    // A read can succeed and still leave the optional empty, hence the second test for type and x.
    // The title has no such test and may be missing.
    if (!json::readString(object, kType, typeText) || !typeText
        || !json::readString(object, kX, xText) || !xText
        || !json::readString(object, kTitle, spec.title))
        return std::nullopt;
    const auto kind = chartKindFromRaw(*typeText);
    const QJsonValue yValue = object.value(kY);
    // A missing "y" is not an array and fails here, but an empty array passes and gives no value
    // columns.
    if (!kind || !yValue.isArray())
        return std::nullopt;
    // Order and duplicates are kept. A single entry that is not text rejects everything: ["a", 1]
    // gives nothing.
    for (const QJsonValue &column : yValue.toArray()) {
        if (!column.isString())
            return std::nullopt;
        spec.y.append(column.toString());
    }
    spec.type = *kind;
    spec.x = *xText;
    return spec;
}

QByteArray ChartSpec::toJsonText() const
{
    return json::compactText(toJson());
}

std::optional<ChartSpec> ChartSpec::fromJsonText(const QByteArray &text)
{
    return json::decodeText<ChartSpec>(text);
}

} // namespace vantorel
