#include "Background.h"

#include <QCoreApplication>

namespace vantorel {

QThreadPool &backgroundPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("vantorel.background"));
        // Before the application object goes, as its own wait for the global pool does.
        qAddPostRoutine([] { backgroundPool().waitForDone(); });
        return made;
    }();
    return *pool;
}

} // namespace vantorel
