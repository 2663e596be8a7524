/*
 * Describes a saved query to the store, fills a new one and signals its changes. The field list,
 * the Field enum and the signal switch share one index, so a field added or moved in one must
 * change in all three. Shortcut checking is static and separate: the constructor stores the
 * shortcut as given.
 */
#include "SavedQuery.h"

#include <QTextBoundaryFinder>

namespace vantorel {

const ModelClass &SavedQuery::staticModelClass()
{
    // Built once, on the first call. Entries stand in the order of Field, because the accessors
    // use the enum's number as the field index.
    static const ModelClass modelClass(
        QStringLiteral("SavedQuery"),
        {
            {QStringLiteral("id"), FieldKind::uuid, false, true, {}},
            {QStringLiteral("connectionID"), FieldKind::uuid, false, false, {}},
            {QStringLiteral("name"), FieldKind::text, false, false, {}},
            {QStringLiteral("shortcut"), FieldKind::text, true, false, {}},
            {QStringLiteral("sql"), FieldKind::text, false, false, {}},
            {QStringLiteral("createdAt"), FieldKind::dateTime, false, false, {}},
            {QStringLiteral("updatedAt"), FieldKind::dateTime, false, false, {}},
        },
        [] { return new SavedQuery(); });
    return modelClass;
}

SavedQuery::SavedQuery() : PersistentModel(staticModelClass()) { }

void SavedQuery::emitFieldSignal(int index)
{
    switch (Field(index)) {
    case Field::id:
        Q_EMIT idChanged();
        break;
    case Field::connectionID:
        Q_EMIT connectionIDChanged();
        break;
    case Field::name:
        Q_EMIT nameChanged();
        break;
    case Field::shortcut:
        Q_EMIT shortcutChanged();
        break;
    case Field::sql:
        Q_EMIT sqlChanged();
        break;
    case Field::createdAt:
        Q_EMIT createdAtChanged();
        break;
    case Field::updatedAt:
        Q_EMIT updatedAtChanged();
        break;
    }
}

SavedQuery::SavedQuery(const QUuid &connectionID, const QString &name,
                       const std::optional<QString> &shortcut, const QString &sql)
    : SavedQuery()
{
    // One clock reading serves both timestamps, so createdAt equals updatedAt in a new query; two
    // readings could differ.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setId(QUuid::createUuid());
    setConnectionID(connectionID);
    setName(name);
    setShortcut(shortcut);
    setSql(sql);
    setCreatedAt(now);
    setUpdatedAt(now);
}

std::optional<QString> SavedQuery::normalizedShortcut(const QString &typed)
{
    constexpr int kMaxCharacters = 40;
    const QString text = typed.trimmed().toLower();
    if (text.isEmpty())
        return std::nullopt;
    // A character is a grapheme cluster, judged by its first code point, so a letter with
    // combining marks or outside the basic plane counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype start = 0;
    // Each pass takes the cluster from start up to end; toNextBoundary gives -1 after the last
    // one, which ends the loop.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const char32_t first = text.mid(start, end - start).toUcs4().value(0);
        const bool letter = QChar::isLetter(first);
        // Digits, "_" and "-" are accepted only after the first character: "2fa" gives nothing,
        // "fa2" passes.
        if (characters == 0 && !letter)
            return std::nullopt;
        if (!letter && !QChar::isNumber(first) && first != U'_' && first != U'-')
            return std::nullopt;
        // Counts before comparing: the 40th character gives 40 > 40 and passes, the 41st returns
        // nothing.
        if (++characters > kMaxCharacters)
            return std::nullopt;
        start = end;
    }
    return text;
}

} // namespace vantorel
