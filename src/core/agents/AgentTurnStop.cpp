#include "AgentTurnStop.h"

#include "AgentProcess.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>

namespace vantorel {

struct AgentStopOnCancel::Handle
{
    QPointer<AgentProcess> process;
};

AgentStopOnCancel::AgentStopOnCancel(AgentProcess &process, const CancellationToken &token)
    : m_handle(std::make_shared<Handle>(Handle {&process})),
      m_registration(token, [handle = m_handle] {
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [handle] {
                  if (handle->process)
                      handle->process->stop();
              },
              Qt::QueuedConnection);
      })
{ }

AgentStopOnCancel::~AgentStopOnCancel()
{
    m_handle->process = nullptr;
}

QString agentStandardErrorText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace vantorel
