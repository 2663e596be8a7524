/*
 * These helpers serve an agent's turn from start to stop: they pick its folder path, start its
 * endpoint, stop the process on cancel and turn its error output into text. Failures to bind come
 * back as values, not exceptions, so a coroutine can pass them straight to its stream.
 */
#include "AgentTurnStop.h"

#include "AgentProcess.h"
#include "ClaudeCodeAgentError.h"
#include "ClaudeCodeTurn.h"
#include "core/mcp/MCPBindError.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/AppPaths.h"

#include <QDir>
#include <QUuid>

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
          // Cancelling may happen on any thread, so the stop is queued to the application's
          // thread, and the process pointer is read only there.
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
    // A stop already queued still holds the handle; clearing the pointer makes it do nothing.
    m_handle->process = nullptr;
}

QString agentStandardErrorText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs on conversion to QString, so hasError() must be asked after this line.
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

std::exception_ptr startTurnEndpoint(VantorelMCPServer *server, const QString &agent)
{
    if (!server)
        return nullptr;
    try {
        server->start();
    } catch (const MCPBindError &error) {
        return std::make_exception_ptr(ClaudeCodeAgentError::launchFailed(error.message(), agent));
    }
    return nullptr;
}

QString agentTurnFolder(const ClaudeCodeTurnOptions &options, const QString &prefix)
{
    const QString root
        = options.temporaryRoot.isEmpty() ? AppPaths::temporaryDirectory() : options.temporaryRoot;
    return QDir(root).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

} // namespace vantorel
