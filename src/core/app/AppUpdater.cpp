/*
 * Asks the update feed for a version newer than the running one and turns the answer into signals.
 * The schedule, background calls and user requests all meet in requestCheck, which lets one check
 * run at a time; runCheck awaits fetchNewest and decides which signal, if any, follows. The two
 * share m_checking and m_userWaiting. A copy of the m_lifetime token travels with each check, so
 * one that resumes during destruction ends before it reads a member.
 */
#include "AppUpdater.h"

#include "DeviceIdentity.h"
#include "ServiceUrl.h"
#include "core/platform/BoundedReply.h"
#include "core/platform/Logging.h"
#include "core/platform/UserFacingError.h"

#include <QCoroNetworkReply>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace vantorel {

namespace {

// These texts reach the user through checkFailed; the cause itself goes to the log.
const QString kUnreachable = QStringLiteral("Couldn't reach the update server.");
const QString kUnreadable = QStringLiteral("The update information couldn't be read.");
const QString kDisabled = QStringLiteral("Checking for updates isn't available in this build.");

} // namespace

QString FeedParamsHolder::channel() const
{
    // The returned copy is made while the lock is still held, so a concurrent setChannel cannot
    // change the string halfway through.
    QMutexLocker lock(&m_lock);
    return m_channel;
}

void FeedParamsHolder::setChannel(const QString &channel)
{
    QMutexLocker lock(&m_lock);
    m_channel = channel;
}

QUrl configuredUpdateFeedUrl()
{
    return QUrl(QStringLiteral(VANTOREL_UPDATE_FEED_URL));
}

AppUpdater::AppUpdater(QObject *parent) : AppUpdater(AppUpdaterOptions {}, parent) { }

AppUpdater::AppUpdater(AppUpdaterOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    if (m_options.currentVersion.isEmpty())
        m_options.currentVersion = DeviceIdentity::builtVersion();
    if (!m_options.deviceIdentifier)
        m_options.deviceIdentifier = [] {
            return DeviceIdentity::deviceIdentifier();
        };
    m_network = new QNetworkAccessManager(this);

    // An empty address leaves m_enabled false without a warning, while an address that isn't
    // permitted is logged. Either way the schedule stays stopped and requestCheck turns requests
    // away.
    if (!m_options.feedUrl.isEmpty()) {
        m_enabled = ServiceUrl::isPermitted(m_options.feedUrl);
        if (!m_enabled)
            qCWarning(lcUpdates) << "update checks are off: the feed address must use HTTPS";
    }
    // The checker starts with the application and keeps its own daily schedule.
    m_schedule.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_schedule, &QTimer::timeout, this, &AppUpdater::checkForUpdatesInBackground);
    // The first timeout comes one full interval from now (24 hours by default), so a check at
    // launch needs its own call.
    if (m_enabled)
        m_schedule.start(m_options.scheduledCheckInterval);
}

AppUpdater::~AppUpdater()
{
    // Wakes a pending check so it ends without touching this object.
    m_lifetime.cancel();
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        reply->abort();
}

QList<FeedParameter> AppUpdater::feedParameters() const
{
    const QString channel = m_params.channel();
    return {
        FeedParameter {QStringLiteral("channel"), channel},
        FeedParameter {QStringLiteral("deviceId"),
                       m_options.deviceIdentifier().value_or(QString())},
    };
}

void AppUpdater::checkForUpdatesInBackground()
{
    requestCheck(false);
}

void AppUpdater::checkForUpdates()
{
    requestCheck(true);
}

void AppUpdater::requestCheck(bool userInitiated)
{
    // With checking off, a background request ends silently, but the user gets an answer.
    if (!m_enabled) {
        if (userInitiated)
            Q_EMIT checkFailed(kDisabled);
        return;
    }
    // A request during a running check joins it; the user still hears its outcome.
    m_userWaiting = m_userWaiting || userInitiated;
    if (m_checking)
        return;
    // Must be set before runCheck is called: the coroutine runs at once up to its first
    // suspension, and setting the flag afterwards could overwrite the reset of a check that had
    // already ended, blocking later ones.
    m_checking = true;
    runCheck(m_lifetime);
}

QCoro::Task<> AppUpdater::runCheck(CancellationToken token)
{
    std::optional<AvailableUpdate> update;
    QString failure;
    try {
        update = co_await fetchNewest(token);
    } catch (const UserFacingError &error) {
        failure = error.message();
    } catch (const CancelledError &) {
        co_return;
    }
    // Comes before any member is read, as the object may be going away once the token is
    // cancelled.
    if (token.isCancelled())
        co_return;
    // Read only after the wait, so a user who asked while a background check was running is
    // counted too. Both flags are cleared before a signal is emitted, which lets a slot start a
    // new check straight away.
    const bool userWaiting = m_userWaiting;
    m_checking = false;
    m_userWaiting = false;
    // An update is announced whoever asked. Without one, a background check stays quiet, whether
    // the feed had nothing newer or the request failed.
    if (update)
        Q_EMIT updateAvailable(*update);
    else if (userWaiting && failure.isEmpty())
        Q_EMIT upToDate(m_options.currentVersion);
    else if (userWaiting)
        Q_EMIT checkFailed(failure);
}

QCoro::Task<std::optional<AvailableUpdate>> AppUpdater::fetchNewest(CancellationToken token)
{
    const QString channel = m_params.channel();
    QUrl url = m_options.feedUrl;
    // Starting from the address's own query keeps the parameters it already has: "?a=1" becomes
    // "?a=1&channel=stable&deviceId=...".
    QUrlQuery query(url);
    for (const FeedParameter &parameter : feedParameters())
        query.addQueryItem(parameter.key, parameter.value);
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(int(m_options.requestTimeout.count()));
    QNetworkReply *reply = m_network->get(request);
    const qint64 maxBytes = m_options.maxFeedBytes;
    // The limit is for the whole request: a feed that trickles must not hold the check open.
    auto reading = readBoundedReply(reply, {maxBytes, m_options.requestTimeout});
    const BoundedReplyBody body = co_await reading;
    // Only the reply and local values may be touched between resuming and the token check.
    reply->deleteLater();
    if (token.isCancelled())
        throw CancelledError();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The size and time limits are judged before the reply's own error, so an oversized feed is
    // told as unreadable and not as a server that couldn't be reached.
    if (body.tooLarge) {
        qCWarning(lcUpdates) << "the update feed is larger than" << maxBytes << "bytes";
        throw UserFacingError(kUnreadable);
    }
    if (body.timedOut) {
        qCWarning(lcUpdates) << "the update feed did not arrive in time";
        throw UserFacingError(kUnreachable);
    }
    // A reply without an HTTP status gives 0 here and so counts as a failure.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        // The address is not logged: its query carries the device identifier.
        qCWarning(lcUpdates) << "update feed request failed:" << status << reply->error();
        throw UserFacingError(kUnreachable);
    }
    try {
        co_return UpdateFeed::newestUpdate(body.bytes, channel, m_options.currentVersion);
    } catch (const UpdateFeedError &error) {
        qCWarning(lcUpdates) << "update feed unreadable:" << error.what();
        throw UserFacingError(kUnreadable);
    }
}

} // namespace vantorel
