#pragma once

#include "core/platform/UserFacingError.h"

#include <QString>

namespace vantorel {

class Connection;
class ModelContext;

// The sample database: a small SQLite file carried with the app, copied once into the app's
// folder and offered as the connection "Sample Database".
class DemoConnection
{
public:
    class DemoError : public UserFacingError
    {
    public:
        enum class Kind { missingResource };
        static DemoError missingResource();
        Kind kind() const { return Kind::missingResource; }

    private:
        using UserFacingError::UserFacingError;
    };

    // Makes sure the copy exists (an existing file is never touched) and answers its path.
    static QString installDatabase();
    // The sample connection: the one pointing at the copy, or a new one, saved.
    static Connection *ensureSample(ModelContext &context);

    // Where the sample is read from; tests point it elsewhere.
    static void setResourcePathForTesting(const QString &path);
};

} // namespace vantorel
