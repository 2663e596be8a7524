#include "UserFacingError.h"

namespace vantorel {

QString userFacingMessage(const std::exception_ptr &error, const QString &fallback)
{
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

} // namespace vantorel
