#pragma once

#include <QString>

namespace vantorel {

// What happened when the store was opened at start-up. The payload is a path (the legacy
// main file, the set-aside main file) or a reason, by case.
class StoreHealth
{
public:
    enum class Case { migrated, legacyUnreadable, recoveredFromCorruption, degraded, ok };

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
    static StoreHealth ok() { return {}; }

    Case kind() const { return m_case; }
    const QString &payload() const { return m_payload; }

    QString title() const;
    QString detail() const;
    // Shown in the banner and the settings, and carried by save-failure texts.
    bool needsAttention() const;

    bool operator==(const StoreHealth &other) const = default;

private:
    StoreHealth(Case c, const QString &payload) : m_case(c), m_payload(payload) { }

    Case m_case = Case::ok;
    QString m_payload;
};

} // namespace vantorel
