#pragma once

#include "ChatStore.h"
#include "DemoScript.h"
#include "ProseSegment.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace vantorel {

// Plays a canned reply of the demonstration into the store's transcript: the intro typed word
// by word, a card with the script's pretend result, the closing typed the same way, with
// pauses between. Owned by its store; main thread only.
class ChatDemoPlayer
{
public:
    struct Pauses
    {
        // Before the intro, before the card, before the closing, and after each typed word.
        std::chrono::milliseconds first {0};
        std::chrono::milliseconds card {0};
        std::chrono::milliseconds closing {0};
        std::chrono::milliseconds word {0};
    };
    // Which of count scripts a reply plays, from 0.
    using Pick = std::function<qsizetype(qsizetype count)>;

    // pick: uniformly random when empty.
    ChatDemoPlayer(ChatStore &store, Pauses pauses, Pick pick);

    // The script the next reply on a connection of engine plays.
    const DemoScript &pickScript(DatabaseEngine engine) const;
    // Plays script into the target's message until it ends or the target's task is cancelled;
    // runs until its first pause here.
    void play(ChatStore::TurnTarget target, const DemoScript &script);
    // Types text into segment word by word, a pause after each, until the task is cancelled;
    // runs of spaces are typed as they are.
    QCoro::Task<> typeOut(QString text, std::shared_ptr<ProseSegment> segment,
                          CancellationToken task);

private:
    QCoro::Task<> run(ChatStore::TurnTarget target, DemoScript script);
    void appendCard(const ChatStore::TurnTarget &target, const DemoScript &script);

    ChatStore &m_store;
    Pauses m_pauses;
    Pick m_pick;
};

} // namespace vantorel
