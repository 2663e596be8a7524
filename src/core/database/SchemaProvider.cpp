/*
 * Defines the virtual destructor out of line, in one place.
 */
#include "SchemaProvider.h"

namespace vantorel {

SchemaProvider::~SchemaProvider() = default;

} // namespace vantorel
