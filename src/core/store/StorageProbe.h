#pragma once

#include <QString>
#include <optional>

namespace vantorel {

class StoreStatus;

// The checks and targets behind the storage actions of the health banner and the settings.
namespace StorageProbe {

inline const QString probeFileName = QStringLiteral(".vantorel-settings-probe");

// Writes a small probe file atomically beside the store's main file and removes it again;
// the line says whether the folder is writable. A store in memory is not probed.
QString checkNow(const std::optional<QString> &storeURL);

// What revealing the store shows: the store file selected when it exists, else the store's
// folder opened (whether or not it exists).
struct RevealTarget
{
    QString path;
    bool selectFile = false;

    bool operator==(const RevealTarget &) const = default;
};
RevealTarget revealTarget(const std::optional<QString> &storeURL, const QString &storeDirectory);
RevealTarget revealTarget(const StoreStatus &status);

} // namespace StorageProbe

} // namespace vantorel
