/*
 * Throws the splitter's overflow error, naming the byte limit the line exceeded.
 */
#include "LineSplitter.h"

namespace vantorel {

void LineSplitter::tooLong() const
{
    throw StreamLimitError(QStringLiteral("The answer sent a line longer than %1 bytes.")
                               .arg(m_maxLineBytes));
}

} // namespace vantorel
