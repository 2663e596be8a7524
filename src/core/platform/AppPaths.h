#pragma once

#include <QString>

namespace vantorel {

// Where the app keeps its files: the Application Support folder (the store, the sample
// database) and the caches folder (spilled rows, the result spool), each with a "Vantorel"
// folder. A private per-user temporary folder stands in when the caches folder can't be had.
class AppPaths
{
public:
    static QString applicationSupportDirectory();
    static QString cachesDirectory();
    // A private (0700) folder of this user's under the system temporary folder.
    static QString temporaryDirectory();

    // Tests point the roots at their own folders; empty texts restore the system locations.
    static void setRootsForTesting(const QString &dataRoot, const QString &cacheRoot);
};

} // namespace vantorel
