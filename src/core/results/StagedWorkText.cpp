/*
 * Builds the staged-work labels from a count, a fixed English wording and the platform's key
 * names. The key texts come from the shortcut helpers, so these functions only describe the keys
 * and bind nothing.
 */
#include "StagedWorkText.h"

#include "core/app/ShortcutAction.h"

#include <QStringList>

namespace vantorel::StagedWorkText {

namespace {

QString counted(qsizetype count, const char *noun)
{
    // Only 1 is singular, so 0 reads "0 rows"; a noun whose plural needs more than an "s" would
    // not fit.
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun)
        + (count == 1 ? QString() : QStringLiteral("s"));
}

QString commitKeys()
{
    Shortcut save;
    save.command = true;
    save.key = QStringLiteral("s");
    const QStringList caps = shortcutKeyCaps(save);
#ifdef Q_OS_MACOS
    // macOS glyphs stand side by side, while key names elsewhere need a plus sign between them.
    return caps.join(QString());
#else
    return caps.join(QLatin1Char('+'));
#endif
}

} // namespace

QString deletesSummary(qsizetype count)
{
    return counted(count, "row") + QStringLiteral(" staged for delete");
}

QString editsSummary(qsizetype count)
{
    return counted(count, "cell") + QStringLiteral(" edited");
}

QString cancelLabel()
{
    return keyCapName(QStringLiteral("escape")) + QStringLiteral(" Cancel");
}

QString saveLabel(qsizetype count)
{
    return commitKeys() + QStringLiteral(" Save ") + QString::number(count);
}

QString deleteLabel(qsizetype count)
{
    return commitKeys() + QStringLiteral(" Delete ") + QString::number(count);
}

} // namespace vantorel::StagedWorkText
