#pragma once

#include <QAbstractAnimation>

namespace vantorel {

// An endless decoration runs only while its widget is on screen: shown, it goes on from where
// it stood (or starts); hidden, it holds still.
inline void runWhileShown(QAbstractAnimation &animation)
{
    if (animation.state() == QAbstractAnimation::Paused)
        animation.resume();
    else if (animation.state() == QAbstractAnimation::Stopped)
        animation.start();
}

inline void holdWhileHidden(QAbstractAnimation &animation)
{
    if (animation.state() == QAbstractAnimation::Running)
        animation.pause();
}

} // namespace vantorel
