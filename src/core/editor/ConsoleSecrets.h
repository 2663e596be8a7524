#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace vantorel {

// SQL as the console may show and keep it, and the secret values that were taken out of it.
struct MaskedSQL
{
    QString text;
    QStringList secrets;

    friend bool operator==(const MaskedSQL &, const MaskedSQL &) = default;
};

// The text shown in place of a secret literal.
inline constexpr QStringView maskedLiteral = u"'********'";

// Replaces the literal (quoted or E-prefixed string, dollar-quoted body, MySQL's double-quoted
// string) after PASSWORD (an "=" or "(" may stand between; PASSWORD FOR account = 'x' too) and
// after IDENTIFIED ... BY / AS / USING with '********'. The text is read both with and without
// backslash escapes in quotes, and a literal is hidden up to the later of its two ends. Returns
// the literals' values as well, so an error text that echoes one can be masked with
// maskSecretValues. Mask before cutting the SQL to a display length: a cut literal is no longer
// recognisable.
MaskedSQL maskConsoleSecrets(QStringView sql);

// Replaces every occurrence of each non-empty secret in text with ********.
QString maskSecretValues(QString text, const QStringList &secrets);

} // namespace vantorel
