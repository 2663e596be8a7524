#pragma once

#include "FetchDescriptor.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace vantorel {

class ModelContext;
class PersistentModel;

// Watches one fetch: changed() follows every save of the context that wrote the fetched
// class, so views read results() again.
class FetchObserver : public QObject
{
    Q_OBJECT
public:
    FetchObserver(ModelContext *context, FetchDescriptor descriptor, QObject *parent = nullptr);

    const FetchDescriptor &descriptor() const { return m_descriptor; }
    // The fetch as it stands now; empty once the context is gone.
    QList<PersistentModel *> results() const;
    template<typename Model>
    QList<Model *> typedResults() const
    {
        QList<Model *> typed;
        for (PersistentModel *object : results())
            typed.append(static_cast<Model *>(object));
        return typed;
    }

Q_SIGNALS:
    void changed();

private:
    QPointer<ModelContext> m_context;
    FetchDescriptor m_descriptor;
};

} // namespace vantorel
