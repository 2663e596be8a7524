#include "ChatDemoPlayer.h"

#include <QCoroTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>

namespace vantorel {

namespace {

// Waits for delay, or less when task is cancelled meanwhile; never throws.
QCoro::Task<> pauseUnlessCancelled(std::chrono::milliseconds delay, CancellationToken task)
{
    if (task.isCancelled())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Cut short from whichever thread cancels; the timer's own thread restarts it at zero.
    const CancellationRegistration wake(
        task, [&timer] { QMetaObject::invokeMethod(&timer, [&timer] { timer.start(0); }); });
    timer.start(delay);
    co_await timer;
}

qsizetype randomPick(qsizetype count)
{
    return qsizetype(QRandomGenerator::global()->bounded(quint32(count)));
}

} // namespace

ChatDemoPlayer::ChatDemoPlayer(ChatStore &store, Pauses pauses, Pick pick)
    : m_store(store), m_pauses(pauses), m_pick(std::move(pick))
{
    if (!m_pick)
        m_pick = &randomPick;
}

const DemoScript &ChatDemoPlayer::pickScript(DatabaseEngine engine) const
{
    const QList<DemoScript> &scripts = DemoScript::all(engine);
    return scripts.at(std::clamp<qsizetype>(m_pick(scripts.size()), 0, scripts.size() - 1));
}

void ChatDemoPlayer::play(ChatStore::TurnTarget target, const DemoScript &script)
{
    run(std::move(target), script);
}

QCoro::Task<> ChatDemoPlayer::typeOut(QString text, std::shared_ptr<ProseSegment> segment,
                                      CancellationToken task)
{
    // The player lives as long as its store; after a pause only the store is asked for.
    const QPointer<ChatStore> store(&m_store);
    const std::chrono::milliseconds wordPause = m_pauses.word;
    const QStringList pieces = text.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (task.isCancelled() || !store)
            co_return;
        segment->appendText(i == 0 ? pieces.at(i) : QLatin1Char(' ') + pieces.at(i));
        co_await pauseUnlessCancelled(wordPause, task);
    }
}

QCoro::Task<> ChatDemoPlayer::run(ChatStore::TurnTarget target, DemoScript script)
{
    const QPointer<ChatStore> store(&m_store);
    const CancellationToken &task = target.task;
    co_await pauseUnlessCancelled(m_pauses.first, task);
    if (!store)
        co_return;
    // Every write checks that the reply's message is still there; the card and the closing
    // segment are added even after a stop, as a streamed answer keeps what it had begun.
    if (const auto intro = store->appendProse(target)) {
        QCoro::Task<> typingIntro = typeOut(script.intro, intro, task);
        co_await std::move(typingIntro);
        if (store && !task.isCancelled() && store->holdsTurnMessage(target)) {
            co_await pauseUnlessCancelled(m_pauses.card, task);
            if (store && store->holdsTurnMessage(target)) {
                appendCard(target, script);
                if (!task.isCancelled() && store->holdsTurnMessage(target)) {
                    co_await pauseUnlessCancelled(m_pauses.closing, task);
                    if (store) {
                        if (const auto closing = store->appendProse(target)) {
                            QCoro::Task<> typingClosing = typeOut(script.closing, closing, task);
                            co_await std::move(typingClosing);
                        }
                    }
                }
            }
        }
    }
    if (store)
        store->endStreaming(target);
}

void ChatDemoPlayer::appendCard(const ChatStore::TurnTarget &target, const DemoScript &script)
{
    QueryResult result;
    result.columns = script.columns;
    result.rows = RowStore::fromRows(script.rows);
    result.durationMS = script.durationMS;
    result.sql = script.sql;
    result.fullRowCount = script.rows.size();
    const std::shared_ptr<SQLProposal> proposal = SQLProposal::make(script.sql);
    proposal->setDemo(true);
    proposal->setRun(RunState::success(std::move(result), script.rows.size()));
    m_store.noteLatestResult(proposal->id());
    m_store.appendCard(target, proposal);
}

} // namespace vantorel
