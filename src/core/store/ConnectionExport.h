#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantorel {

class ModelContainer;
class StoreHealth;

// A one-shot mode of the app for automation: with VANTOREL_EXPORT_CONNECTIONS naming a file,
// every saved connection and its secrets are written there as JSON and the process ends
// before any window opens.
class ConnectionExport
{
public:
    static constexpr const char *kVariable = "VANTOREL_EXPORT_CONNECTIONS";

    // Returns when no export is asked for; otherwise exports and ends the process.
    static void exportIfRequested(ModelContainer &container, const StoreHealth &health);

    // The export itself: nothing when no path is given, else the exit status, with the
    // report line written to standard error.
    static std::optional<int> run(ModelContainer &container, const QString &path);
    // The same for the store start-up opened. Unless it opened cleanly (a store left on disk
    // while the app runs on one in memory, a store or log set aside as damaged, a legacy store
    // that couldn't be read), the export fails with the cause and the target is not touched.
    static std::optional<int> run(ModelContainer &container, const StoreHealth &health,
                                  const QString &path);

    // The JSON document of every connection; counts the secrets that couldn't be read.
    static QByteArray document(ModelContainer &container, int *unreadableSecrets = nullptr,
                               int *count = nullptr);
};

} // namespace vantorel
