/*
 * Anchors the tunnel interface's virtual destructor in one translation unit.
 */
#include "DatabaseTunnel.h"

namespace vantorel {

DatabaseTunnel::~DatabaseTunnel() = default;

} // namespace vantorel
