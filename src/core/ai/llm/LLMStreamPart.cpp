/*
 * Rethrows the stored exception to reach its text; it takes what() as UTF-8 and gives anything
 * else a fixed sentence.
 */
#include "LLMStreamPart.h"

#include <QCoreApplication>
#include <stdexcept>

namespace vantorel {

QString LLMStreamPart::errorMessage() const
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

} // namespace vantorel
