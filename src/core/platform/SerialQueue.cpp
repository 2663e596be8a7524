#include "SerialQueue.h"

#include <QObject>
#include <QThread>

namespace vantorel {

SerialQueue::SerialQueue(const QString &label)
    : m_label(label), m_closing(std::make_shared<std::atomic<bool>>(false))
{
    m_thread = new QThread;
    m_thread->setObjectName(label);
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    m_closing->store(true);
    m_thread->quit();
    m_thread->wait();
    // Jobs still posted are destroyed with the context; their holders fail them as cancelled.
    delete m_context;
    delete m_thread;
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}

void SerialQueue::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
}

} // namespace vantorel
