/*
 * Keeps the throw out of the header's templates; the message names the limit.
 */
#include "SSEParser.h"

namespace vantorel {

void SSEParser::tooLarge() const
{
    throw StreamLimitError(QStringLiteral("The answer sent an event larger than %1 bytes.")
                               .arg(m_maxEventBytes));
}

} // namespace vantorel
