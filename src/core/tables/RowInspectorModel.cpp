/*
 * Holds the edits a user makes to one table row, decides which of them count as changes, and
 * writes them back through a row editor. Fields exist once loadEdits() has paired each column with
 * its value; until then every field position is out of range. Setters funnel through setValue(),
 * and save() hands copies of the state to a static coroutine that ends in saveFailed() or
 * finishSave(). finishSave() remembers the returned values in m_savedValues, so that the snapshot
 * which later arrives through showRow() is recognised as this model's own write and not as a
 * change made elsewhere.
 */
#include "RowInspectorModel.h"

#include "core/editing/RowEditError.h"
#include "core/editing/ServerTimeSentinel.h"
#include "core/results/UniqueKeys.h"
#include "core/platform/UserFacingError.h"

#include <QHash>
#include <QPointer>
#include <algorithm>

namespace vantorel {

namespace {

// Unicode scalar order: UTF-16 order would put U+E000..U+FFFF after the surrogate pairs.
bool scalarLess(const QString &a, const QString &b)
{
    // For example, U+FFFD sorts before U+1F600 here, while by UTF-16 units the pair's first half
    // 0xD83D would come before 0xFFFD.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QString jsonString(const QString &text)
{
    static const QHash<char16_t, QString> escapes = {
        {u'"', QStringLiteral("\\\"")}, {u'\\', QStringLiteral("\\\\")},
        {u'/', QStringLiteral("\\/")},  {u'\b', QStringLiteral("\\b")},
        {u'\f', QStringLiteral("\\f")}, {u'\n', QStringLiteral("\\n")},
        {u'\r', QStringLiteral("\\r")}, {u'\t', QStringLiteral("\\t")},
    };
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (const auto escape = escapes.constFind(c.unicode()); escape != escapes.constEnd())
            out += *escape;
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

RowInspectorKey RowInspectorKey::make(QUuid connectionID, std::optional<QUuid> tabID,
                                      QString schema, QString table, int rowIndex,
                                      std::optional<RowIdentity> identity, const Row &values)
{
    RowInspectorKey key;
    key.connectionID = connectionID;
    key.tabID = tabID;
    key.schema = std::move(schema);
    key.table = std::move(table);
    key.rowIndex = rowIndex;
    // The values take part in the key's equality, so they are filled in just for a row without
    // identity. With an identity, a changed cell value alone must not make it look like another
    // row.
    if (!identity)
        key.values = values;
    key.identity = std::move(identity);
    return key;
}

bool RowInspectorKey::samePlace(const RowInspectorKey &other) const
{
    return connectionID == other.connectionID && tabID == other.tabID && schema == other.schema
        && table == other.table && rowIndex == other.rowIndex;
}

RowInspectorModel::RowInspectorModel(QString schema, QString table, QList<ColumnInfo> columns,
                                     Row values, std::optional<RowIdentity> identity, bool readOnly,
                                     DatabaseSessionPtr session, ConsoleSink console,
                                     SavedAction onSaved, std::chrono::milliseconds toastDuration,
                                     QObject *parent)
    : QObject(parent),
      m_schema(std::move(schema)),
      m_table(std::move(table)),
      m_columns(std::move(columns)),
      m_values(std::move(values)),
      m_identity(std::move(identity)),
      m_readOnly(readOnly),
      m_session(std::move(session)),
      m_console(std::move(console)),
      m_onSaved(std::move(onSaved))
{
    // The timer takes the toast down once; finishSave() starts it, while loadEdits() and save()
    // stop it.
    m_toastTimer.setSingleShot(true);
    m_toastTimer.setInterval(toastDuration);
    connect(&m_toastTimer, &QTimer::timeout, this, [this] {
        m_savedToast.reset();
        Q_EMIT stateChanged();
    });
}

RowInspectorModel::~RowInspectorModel() = default;

void RowInspectorModel::showRow(Row values, std::optional<RowIdentity> identity)
{
    // An empty m_savedValues never equals a row, so without a finished save this is false. The
    // marker is used up by the first match: the same values coming again are compared with
    // m_values like any other snapshot.
    const bool ownSave = m_savedValues == values;
    if (ownSave)
        m_savedValues.reset();
    // After an own save the edits already hold these values through finishSave(), so
    // followValues() is not needed and edits typed since then stay untouched.
    const bool changedElsewhere = !ownSave && values != m_values;
    m_values = std::move(values);
    if (changedElsewhere)
        followValues();
    if (identity == m_identity)
        return;
    m_identity = std::move(identity);
    Q_EMIT stateChanged();
}

void RowInspectorModel::followValues()
{
    // The fields being edited keep the user's value, measured now against the row's new one.
    for (qsizetype i = 0; i < m_edits.size(); ++i) {
        // With original "a" and the user's "b", a row that now holds "c" leaves value "b" and
        // original "c". An untouched field becomes "c" in both. The change test must run before
        // the original is replaced, or untouched fields would be taken for edited ones.
        RowFieldEdit &edit = m_edits[i];
        const CellText value = m_values.value(i);
        if (!edit.isChange())
            edit.value = value;
        edit.original = value;
    }
    Q_EMIT editsReset();
}

void RowInspectorModel::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    Q_EMIT stateChanged();
}

bool RowInspectorModel::keepsContent(const RowInspectorKey &current, const RowInspectorKey &next,
                                     const Row &nextValues) const
{
    if (next == current)
        return true;
    // Needs m_savedValues still set, so ask this before showRow() receives the same values and
    // clears it. The identity may differ here, since a save can change the columns it is made of.
    return current.samePlace(next) && m_savedValues && *m_savedValues == nextValues;
}

// Discards unsaved edits. A row shorter than the column list gives default cells for the missing
// positions, so there is still one edit per column.
void RowInspectorModel::loadEdits()
{
    m_edits.clear();
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const CellText value = m_values.value(i);
        m_edits.append(RowFieldEdit {m_columns.at(i), value, value});
    }
    m_saveError.reset();
    m_savedToast.reset();
    m_toastTimer.stop();
    Q_EMIT editsReset();
    Q_EMIT stateChanged();
}

bool RowInspectorModel::hasChanges() const
{
    return std::any_of(m_edits.begin(), m_edits.end(),
                       [](const RowFieldEdit &edit) { return edit.isChange(); });
}

bool RowInspectorModel::isChanged(int field) const
{
    return inRange(field) && m_edits.at(field).isChange();
}

// Stricter than the check in save(), which looks at the identity and the running save and passes
// the read-only flag on to the editor.
bool RowInspectorModel::canSave() const
{
    return !m_readOnly && m_identity && hasChanges() && !m_isSaving;
}

void RowInspectorModel::setQueryColumns(QSet<int> positions)
{
    m_queryColumns = std::move(positions);
}

// The gate for edits by the user: query columns and positions out of range are refused, and an
// equal value emits nothing, so a view that writes back what it was told does not loop.
void RowInspectorModel::setValue(int field, const std::optional<QString> &value)
{
    if (!isWritable(field) || m_edits.at(field).value == value)
        return;
    m_edits[field].value = value;
    Q_EMIT fieldChanged(field);
}

bool RowInspectorModel::isNull(int field) const
{
    return inRange(field) && !m_edits.at(field).value;
}

// Turning NULL off with original "x" brings back "x"; with a NULL original it gives the empty
// text, because restoring NULL would leave the field as it was.
void RowInspectorModel::setNull(int field, bool on)
{
    if (!inRange(field))
        return;
    if (on)
        setValue(field, std::nullopt);
    else if (!m_edits.at(field).value)
        setValue(field, m_edits.at(field).original.value_or(QString()));
}

bool RowInspectorModel::isServerTime(int field) const
{
    return inRange(field) && m_edits.at(field).value == serverTimeSentinel();
}

void RowInspectorModel::setServerTime(int field)
{
    setValue(field, serverTimeSentinel());
}

void RowInspectorModel::clearServerTime(int field)
{
    if (inRange(field))
        setValue(field, m_edits.at(field).original);
}

std::optional<QString> RowInspectorModel::copyValueText(int field) const
{
    if (!inRange(field) || isServerTime(field))
        return std::nullopt;
    return m_edits.at(field).value;
}

QString RowInspectorModel::jsonText() const
{
    return jsonText(m_edits);
}

QString RowInspectorModel::jsonText(const QList<RowFieldEdit> &edits)
{
    // A result may repeat a column name; each field keeps a key of its own.
    QStringList names;
    for (const RowFieldEdit &edit : edits)
        names.append(edit.column.name);
    const QStringList unique = uniqueKeys(names);
    // The hash loses column order, which does no harm as the keys are sorted next. It relies on
    // unique keys: a repeated one would overwrite the earlier field.
    QHash<QString, CellText> members;
    for (qsizetype i = 0; i < edits.size(); ++i)
        members.insert(unique.at(i), edits.at(i).value);
    QStringList keys = members.keys();
    std::sort(keys.begin(), keys.end(), scalarLess);
    QStringList lines;
    for (const QString &key : keys) {
        const CellText &value = members.value(key);
        lines.append(QStringLiteral("  ") + jsonString(key) + QStringLiteral(" : ")
                     + (value ? jsonString(*value) : QStringLiteral("null")));
    }
    return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n}");
}

std::optional<int> RowInspectorModel::moveFocus(int field, bool backwards,
                                                std::optional<int> current) const
{
    // Fields showing NULL or the server's time are skipped. With candidates 0, 2 and 5, Tab from 2
    // gives 5, Tab from 5 returns current, and a start at 1, which is no candidate, gives 0.
    QList<int> candidates;
    for (int i = 0; i < m_edits.size(); ++i) {
        if (m_edits.at(i).value && !isServerTime(i))
            candidates.append(i);
    }
    if (candidates.isEmpty())
        return std::nullopt;
    const qsizetype at = candidates.indexOf(field);
    if (at < 0)
        return candidates.first();
    const qsizetype next = backwards ? at - 1 : at + 1;
    if (next < 0 || next >= candidates.size())
        return current;
    return candidates.at(next);
}

void RowInspectorModel::save()
{
    if (!m_identity || m_isSaving)
        return;
    // Set before the signal and before the coroutine starts, so a listener that calls save() again
    // returns at the guard above.
    m_isSaving = true;
    m_saveError.reset();
    m_savedToast.reset();
    m_toastTimer.stop();
    // A marker left from an earlier save must not claim a snapshot that arrives during this one.
    m_savedValues.reset();
    Q_EMIT stateChanged();
    // A query's own columns are not the table's: naming them would fail the statement, or
    // reach a table column that happens to share the name.
    QList<RowFieldEdit> edits;
    // Filled in step with edits, so both skip the same query columns and the returned values line
    // up with the writable ones.
    ReadBackColumns names;
    for (qsizetype i = 0; i < m_edits.size(); ++i) {
        if (isWritable(int(i))) {
            edits.append(m_edits.at(i));
            names.append(m_columns.value(i));
        }
    }
    // Sized to the columns, because runSave() builds its result with one cell for each cell in
    // shown.
    Row shown = m_values;
    shown.resize(m_columns.size());
    const RowEditor editor = makeRowEditor(m_session, m_console, {});
    runSave(QPointer<RowInspectorModel>(this), editor, m_schema, m_table, edits, *m_identity,
            names, m_readOnly, m_onSaved, m_queryColumns, shown);
}

// Static, with its parameters by value, so the coroutine's frame owns what it needs after the
// model is destroyed. The model is reached through self alone, which has to be tested again after
// the await.
QCoro::Task<> RowInspectorModel::runSave(QPointer<RowInspectorModel> self, RowEditor editor,
                                         QString schema, QString table, QList<RowFieldEdit> edits,
                                         RowIdentity identity, ReadBackColumns names, bool readOnly,
                                         SavedAction onSaved, QSet<int> queryColumns, Row shown)
{
    RowUpdateResult result;
    try {
        result = co_await editor.update(schema, table, edits, identity, names, readOnly);
    } catch (...) {
        if (self)
            self->saveFailed(errorDescription(std::current_exception()));
        co_return;
    }
    // No returned values means that the identity matched no row. This counts as a failure: the
    // edits stay and onSaved is not called.
    if (!result.values) {
        if (self)
            self->saveFailed(QStringLiteral(
                "UPDATE affected 0 rows \u2014 the row may have been changed or deleted."));
        co_return;
    }
    // The whole row again: the query's columns keep what they showed.
    Row row;
    // Counts returned cells, not columns. With four columns and query column 1, returned cells 0,
    // 1 and 2 land at positions 0, 2 and 3.
    qsizetype next = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (queryColumns.contains(int(i)))
            row.append(shown.value(i));
        else
            row.append(result.values->value(next++));
    }
    // The workspace learns of the save even when the pane has gone meanwhile.
    if (self)
        self->finishSave(row);
    // Runs after finishSave() has set m_savedValues, so a snapshot that the callback pushes into
    // showRow() is already known as this save's own.
    if (onSaved)
        onSaved(identity, row, result.identity);
}

// Leaves the edits and their originals alone, so the user can correct a field and save again.
void RowInspectorModel::saveFailed(const QString &error)
{
    m_isSaving = false;
    m_saveError = error;
    Q_EMIT stateChanged();
}

// Does not touch m_values or m_identity; those follow when showRow() brings the new snapshot.
void RowInspectorModel::finishSave(const Row &returned)
{
    m_isSaving = false;
    m_savedValues = returned;
    // One returned cell per column, in column order: by position, since a query may show two
    // columns of one name.
    for (qsizetype i = 0; i < m_edits.size(); ++i) {
        RowFieldEdit &edit = m_edits[i];
        // A result with too few cells keeps what the field shows. Value and original are then set
        // alike, so the field starts afresh from the saved state.
        const CellText text = i < returned.size() ? returned.at(i) : edit.value;
        edit.value = text;
        edit.original = text;
    }
    m_savedToast = QStringLiteral("Saved \u00b7 1 row updated");
    m_toastTimer.start();
    Q_EMIT editsReset();
    Q_EMIT stateChanged();
}

} // namespace vantorel
