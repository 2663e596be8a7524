/*
 * Signals when a save touched the fetched class and leaves the reading to results(), which caches
 * nothing and fetches anew on each call.
 */
#include "FetchObserver.h"

#include "ModelContext.h"

namespace vantorel {

FetchObserver::FetchObserver(ModelContext *context, FetchDescriptor descriptor, QObject *parent)
    : QObject(parent), m_context(context), m_descriptor(std::move(descriptor))
{
    // Only the class is compared, not the conditions, so changed() can fire although the results
    // are the same.
    connect(context, &ModelContext::didSave, this,
            [this](const QList<const ModelClass *> &classes) {
                if (classes.contains(m_descriptor.modelClass))
                    Q_EMIT changed();
            });
}

QList<PersistentModel *> FetchObserver::results() const
{
    if (!m_context)
        return {};
    return m_context->fetch(m_descriptor);
}

} // namespace vantorel
