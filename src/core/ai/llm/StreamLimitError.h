#pragma once

#include "core/platform/UserFacingError.h"

namespace vantorel {

// A streamed answer went past one of the reader's size limits (a line, an event).
class StreamLimitError : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

} // namespace vantorel
