#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>

namespace vantorel {

// A version the feed offers, with the page the user downloads it from.
struct AvailableUpdate
{
    QString version;
    QUrl downloadPage;

    friend bool operator==(const AvailableUpdate &, const AvailableUpdate &) = default;
};

class UpdateFeedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The update feed is a JSON document:
//   {"items": [{"version": "0.3.0-beta.1", "channel": "beta", "downloadPage": "https://…"},
//              {"version": "0.2.0", "downloadPage": "https://…"}]}
// An item without "channel" is a release for every channel; one with a channel is offered on
// that channel only. Items with an unreadable version or a download page that is not HTTPS
// are skipped.
namespace UpdateFeed {

// The newest item for the channel that is newer than currentVersion, if any. Throws
// UpdateFeedError when the document is not a feed.
std::optional<AvailableUpdate> newestUpdate(const QByteArray &document, const QString &channel,
                                            const QString &currentVersion);

} // namespace UpdateFeed

} // namespace vantorel
