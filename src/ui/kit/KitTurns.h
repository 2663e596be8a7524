#pragma once

#include <QObject>
#include <functional>

namespace vantorel::KitTurns {

// Main-thread work done a little at a time: jobs run in the order given, for a few
// milliseconds an event-loop turn, and the window paints between turns, so many cards or
// charts appearing at once do not hold up a frame. A job whose owner is gone by its turn is
// dropped. Main thread only.
void enqueue(QObject *owner, std::function<void()> job);

} // namespace vantorel::KitTurns
