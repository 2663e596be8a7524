/*
 * Shortens error texts to a fixed reach and turns a caught exception into text by rethrowing it
 * and catching it by type.
 */
#include "UserFacingError.h"

#include "GraphemeText.h"

namespace vantorel {

QString boundedErrorMessage(const QString &message)
{
    return cutToGraphemes(message, kErrorMessageReach);
}

QString userFacingMessage(const std::exception_ptr &error, const QString &fallback)
{
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (...) {
        return fallback;
    }
}

QString errorDescription(const std::exception_ptr &error, const QString &fallback)
{
    if (!error)
        return fallback;
    try {
        // UserFacingError is itself a std::exception, so its handler must stay first.
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return fallback;
    }
}

} // namespace vantorel
