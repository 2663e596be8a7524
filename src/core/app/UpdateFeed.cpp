/*
 * Picks the single update to offer in one pass over the feed, throwing when the document or the
 * running version is unusable but only logging and skipping a bad item, so that one broken entry
 * does not hide the others.
 */
#include "UpdateFeed.h"

#include "VersionNumber.h"
#include "core/platform/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantorel::UpdateFeed {

std::optional<AvailableUpdate> newestUpdate(const QByteArray &document, const QString &channel,
                                            const QString &currentVersion)
{
    QJsonParseError parseError {};
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        throw UpdateFeedError("the feed is not a JSON object");
    const QJsonValue items = json.object().value(QLatin1String("items"));
    if (!items.isArray())
        throw UpdateFeedError("the feed has no \"items\" list");
    const std::optional<VersionNumber> current = VersionNumber::parse(currentVersion);
    if (!current)
        throw UpdateFeedError("the running version cannot be compared");

    std::optional<VersionNumber> newest;
    AvailableUpdate offered;
    for (const QJsonValue &value : items.toArray()) {
        // A value that is not an object becomes an empty one, whose missing version fails to
        // parse, so it is skipped below.
        const QJsonObject item = value.toObject();
        const QString itemChannel = item.value(QLatin1String("channel")).toString();
        // Items for other channels leave before they are validated and cause no warning.
        if (!itemChannel.isEmpty() && itemChannel != channel)
            continue;
        const std::optional<VersionNumber> version
            = VersionNumber::parse(item.value(QLatin1String("version")).toString());
        const QUrl page(item.value(QLatin1String("downloadPage")).toString(), QUrl::StrictMode);
        // Only a web page is ever opened for the user; other schemes could start programs.
        if (!version || !page.isValid() || page.scheme() != QLatin1String("https")
            || page.host().isEmpty()) {
            qCWarning(lcUpdates) << "skipping an unusable update feed item";
            continue;
        }
        // Both comparisons are strict: the running version is not offered again, and of equal
        // versions the first stays. With 1.0 running, a feed of 1.1, 1.2 and 1.2.0 offers 1.2 with
        // its own page.
        if (*current < *version && (!newest || *newest < *version)) {
            newest = version;
            offered = AvailableUpdate {version->text(), page};
        }
    }
    if (!newest)
        return std::nullopt;
    return offered;
}

} // namespace vantorel::UpdateFeed
