#include "DatabaseDriver.h"

namespace vantorel {

DatabaseDriver::~DatabaseDriver() = default;

} // namespace vantorel
