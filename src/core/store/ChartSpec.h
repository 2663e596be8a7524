#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// What a chart shows: its kind, the category column and the value columns. Compared and
// hashed over all four fields; the order of the value columns matters.
struct ChartSpec
{
    enum class Kind { line, bar, pie };

    Kind type = Kind::bar;
    QString x;
    QStringList y;
    std::optional<QString> title;

    bool operator==(const ChartSpec &other) const = default;

    // The object with "type", "x", "y" and, only when set, "title".
    QJsonObject toJson() const;
    // Requires "type" (one of the three kinds), "x" (text) and "y" (texts); reads "title"
    // when present. Any other shape gives nothing.
    static std::optional<ChartSpec> fromJson(const QJsonObject &object);

    QByteArray toJsonText() const;
    static std::optional<ChartSpec> fromJsonText(const QByteArray &text);
};

size_t qHash(const ChartSpec &spec, size_t seed = 0);

QList<ChartSpec::Kind> allChartKinds();
QString rawValue(ChartSpec::Kind kind);
std::optional<ChartSpec::Kind> chartKindFromRaw(const QString &raw);

} // namespace vantorel
