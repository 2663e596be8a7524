/*
 * Splits a version text into release numbers and tag parts, and orders two versions by the numbers
 * first and by the tag only when those tie. parse yields either a complete version or none. The
 * class's operators rest on compare, which ignores the stored text, so "v1.2" and "1.2.0" are
 * equal.
 */
#include "VersionNumber.h"

#include <QRegularExpression>
#include <algorithm>

namespace vantorel {

namespace {

// Numbers compare by value, so "2" comes before "10"; a number comes before a word, and words
// ignore case.
int compareTagPart(const QString &a, const QString &b)
{
    bool aNumeric = false;
    bool bNumeric = false;
    const qulonglong an = a.toULongLong(&aNumeric);
    const qulonglong bn = b.toULongLong(&bNumeric);
    if (aNumeric && bNumeric)
        return an < bn ? -1 : (an > bn ? 1 : 0);
    if (aNumeric != bNumeric)
        return aNumeric ? -1 : 1;
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace

std::optional<VersionNumber> VersionNumber::parse(const QString &text)
{
    // Both the leading "v" and the separator before the tag are optional: "v1.0b2" gives the
    // release 1.0 and the tag text "b2".
    static const QRegularExpression pattern(
        QStringLiteral("^v?(\\d+(?:\\.\\d+)*)(?:[-.]?([0-9A-Za-z][0-9A-Za-z.-]*))?$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    VersionNumber version;
    version.m_text = trimmed;
    for (const QString &part : match.captured(1).split(QLatin1Char('.'))) {
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        // The pattern admits digits alone, so this fails only for a number too large for 64 bits.
        if (!ok)
            return std::nullopt;
        version.m_release.append(n);
    }
    // "b2", "beta.2" and "rc-1" split into their letter and number runs.
    static const QRegularExpression runs(QStringLiteral("\\d+|[A-Za-z]+"));
    // Without a tag there are no runs and m_tag stays empty, which compare reads as a full
    // release.
    auto it = runs.globalMatch(match.captured(2));
    while (it.hasNext())
        version.m_tag.append(it.next().captured(0));
    return version;
}

int VersionNumber::compare(const VersionNumber &a, const VersionNumber &b)
{
    const qsizetype length = std::max(a.m_release.size(), b.m_release.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qulonglong x = i < a.m_release.size() ? a.m_release[i] : 0;
        const qulonglong y = i < b.m_release.size() ? b.m_release[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.m_tag.isEmpty() || b.m_tag.isEmpty())
        return a.m_tag.isEmpty() == b.m_tag.isEmpty() ? 0 : (a.m_tag.isEmpty() ? 1 : -1);
    const qsizetype tags = std::min(a.m_tag.size(), b.m_tag.size());
    for (qsizetype i = 0; i < tags; ++i) {
        if (const int c = compareTagPart(a.m_tag[i], b.m_tag[i]))
            return c < 0 ? -1 : 1;
    }
    // When the shared parts are equal the shorter tag is older: "1.0-beta" comes before
    // "1.0-beta.2".
    return a.m_tag.size() == b.m_tag.size() ? 0 : (a.m_tag.size() < b.m_tag.size() ? -1 : 1);
}

} // namespace vantorel
