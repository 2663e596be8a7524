#pragma once

#include <QtGlobal>
#include <optional>

namespace vantorel {

// Who listens on a TCP port of 127.0.0.1, as Linux reports it in /proc: a forwarded port is
// only ours when the listening socket is one of our child's own file descriptors, since any
// local user may bind a free port first.
enum class LoopbackListener { none, heldByProcess, heldByAnother, unknown };

// unknown where /proc cannot tell (another system); callers then fall back to a connect.
LoopbackListener loopbackListener(int port, qint64 pid);

} // namespace vantorel
