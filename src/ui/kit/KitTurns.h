#pragma once

#include <QObject>
#include <functional>

namespace vantorel::KitTurns {

// Main-thread work done a little at a time: jobs run in the order given, for a few
// milliseconds an event-loop turn, and the window paints between turns, so many cards or
// charts appearing at once do not hold up a frame. A job whose owner is gone by its turn is
// dropped. Main thread only.
void enqueue(QObject *owner, std::function<void()> job);

// The same work where it usually comes alone, as when one run ends: it runs at once while this
// turn has not yet spent its few milliseconds on such work and nothing is queued, and waits its
// turn behind the others otherwise. Whether it ran says the return value.
bool runNowOrEnqueue(QObject *owner, std::function<void()> job);

} // namespace vantorel::KitTurns
