#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// A release version such as "0.2.0" or "0.3.0-beta.2": dotted numbers, optionally followed
// by a pre-release tag. Missing trailing numbers count as 0 ("1.2" equals "1.2.0"); a
// pre-release comes before its release; tags compare part by part, numbers numerically.
class VersionNumber
{
public:
    static std::optional<VersionNumber> parse(const QString &text);

    // Negative, zero or positive as a is older than, equal to or newer than b.
    static int compare(const VersionNumber &a, const VersionNumber &b);

    QString text() const { return m_text; }

    friend bool operator<(const VersionNumber &a, const VersionNumber &b)
    {
        return compare(a, b) < 0;
    }
    friend bool operator==(const VersionNumber &a, const VersionNumber &b)
    {
        return compare(a, b) == 0;
    }

private:
    QString m_text;
    QList<qulonglong> m_release;
    QStringList m_tag;
};

} // namespace vantorel
