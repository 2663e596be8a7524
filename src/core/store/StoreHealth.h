#pragma once

#include <QString>
#include <optional>

namespace vantorel {

// What happened when the store was opened at start-up. The payload is a path (the legacy
// main file, the set-aside main file, the set-aside write-ahead log) or a reason, by case.
// Only damage moves the store aside: a store that is merely out of reach (disk full, no
// access, in use, newer, foreign) is left where it is and the app runs in memory.
class StoreHealth
{
public:
    enum class Case {
        migrated,
        legacyUnreadable,
        recoveredFromCorruption,
        degraded,
        leftInPlace,
        logSetAside,
        ok
    };

    StoreHealth() = default;
    static StoreHealth migrated(const QString &legacyPath) { return {Case::migrated, legacyPath}; }
    static StoreHealth legacyUnreadable(const QString &reason)
    {
        return {Case::legacyUnreadable, reason};
    }
    static StoreHealth recoveredFromCorruption(const QString &setAsidePath)
    {
        return {Case::recoveredFromCorruption, setAsidePath};
    }
    static StoreHealth degraded(const QString &reason) { return {Case::degraded, reason}; }
    // The store exists but could not be used; nothing was moved and the app runs in memory.
    static StoreHealth leftInPlace(const QString &reason) { return {Case::leftInPlace, reason}; }
    // The store opened, but its write-ahead log was damaged; a copy was kept at the path.
    static StoreHealth logSetAside(const QString &copyPath)
    {
        return {Case::logSetAside, copyPath};
    }
    static StoreHealth ok() { return {}; }

    Case kind() const { return m_case; }
    const QString &payload() const { return m_payload; }

    QString title() const;
    QString detail() const;
    // The file that was set aside beside the store, for the cases that set one aside.
    std::optional<QString> setAsidePath() const;
    // Shown in the banner and the settings, and carried by save-failure texts.
    bool needsAttention() const;
    // Nothing is being saved: the app runs on a store in memory.
    bool runsInMemory() const { return m_case == Case::degraded || m_case == Case::leftInPlace; }

    bool operator==(const StoreHealth &other) const = default;

private:
    StoreHealth(Case c, const QString &payload) : m_case(c), m_payload(payload) { }

    Case m_case = Case::ok;
    QString m_payload;
};

} // namespace vantorel
