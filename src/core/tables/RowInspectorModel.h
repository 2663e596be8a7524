#pragma once

#include "core/database/CellText.h"
#include "core/database/ColumnInfo.h"
#include "core/database/ConsoleEntry.h"
#include "core/editing/RowEditor.h"
#include "core/editing/RowFieldEdit.h"
#include "core/editing/RowIdentity.h"
#include "core/sessions/DatabaseSession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

namespace vantorel {

// Which row an inspector's edits belong to. Two rows at the same position of two tabs, or of
// two runs of one result, differ in their tab or their identity (their values when they have
// none), so edits never follow a click to another row.
struct RowInspectorKey
{
    QUuid connectionID;
    std::optional<QUuid> tabID;
    QString schema;
    QString table;
    int rowIndex = 0;
    std::optional<RowIdentity> identity;
    // Only for a row without identity.
    Row values;

    static RowInspectorKey make(QUuid connectionID, std::optional<QUuid> tabID, QString schema,
                                QString table, int rowIndex, std::optional<RowIdentity> identity,
                                const Row &values);
    // The same place: all but the identity and values.
    bool samePlace(const RowInspectorKey &other) const;
    bool operator==(const RowInspectorKey &) const = default;
};

// The edits of the row inspector for one row, and their rules: NULL, the server's time, what is
// changed, saving, copying and moving focus. Main thread only. A save runs to its end even when
// the model is gone; its console entries and onSaved still reach the workspace.
class RowInspectorModel : public QObject
{
    Q_OBJECT
public:
    // The identity the save addressed, and the values and identity the update reported.
    using SavedAction = std::function<void(const RowIdentity &saved, const Row &values,
                                           const std::optional<RowIdentity> &identity)>;

    RowInspectorModel(QString schema, QString table, QList<ColumnInfo> columns, Row values,
                      std::optional<RowIdentity> identity, bool readOnly,
                      DatabaseSessionPtr session, ConsoleSink console, SavedAction onSaved,
                      std::chrono::milliseconds toastDuration = std::chrono::seconds(2),
                      QObject *parent = nullptr);
    ~RowInspectorModel() override;

    const QString &schema() const { return m_schema; }
    const QString &table() const { return m_table; }
    const QList<ColumnInfo> &columns() const { return m_columns; }
    const Row &values() const { return m_values; }
    const std::optional<RowIdentity> &identity() const { return m_identity; }
    // A newer copy of the same row. After this model's own save the edits stay; values changed
    // elsewhere (an edit in the grid) replace those of the fields the user has not changed.
    void showRow(Row values, std::optional<RowIdentity> identity);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    // The fields at these positions a query computed: they take no edits and a save neither
    // writes nor reads them back.
    void setQueryColumns(QSet<int> positions);
    bool isWritable(int field) const { return inRange(field) && !m_queryColumns.contains(field); }
    // Whether a snapshot under next keeps the content of current: the same key, or the snapshot
    // that follows this model's own save (same place, the values the save returned).
    bool keepsContent(const RowInspectorKey &current, const RowInspectorKey &next,
                      const Row &nextValues) const;

    const QList<RowFieldEdit> &edits() const { return m_edits; }
    // One edit per column from the row's values; clears both messages.
    void loadEdits();
    bool hasChanges() const;
    bool isChanged(int field) const;
    bool canSave() const;

    // Editing one field; positions outside the edits are ignored.
    void setValue(int field, const std::optional<QString> &value);
    static bool offersNull(const ColumnInfo &column) { return !column.notNull; }
    static bool offersNow(const ColumnInfo &column) { return column.isTemporal(); }
    bool isNull(int field) const;
    // Off restores the original, or the empty text when that is NULL too; off while a value is
    // present changes nothing.
    void setNull(int field, bool on);
    bool isServerTime(int field) const;
    void setServerTime(int field);
    // Back to the original.
    void clearServerTime(int field);

    // What "Copy value" copies: nothing for NULL and the server-time sentinel.
    std::optional<QString> copyValueText(int field) const;
    // The row as a pretty-printed JSON object of strings and nulls, keys sorted.
    QString jsonText() const;
    static QString jsonText(const QList<RowFieldEdit> &edits);
    // Where Tab (or Shift-Tab) from field moves a focus that is now at current: the next field
    // showing a value, current at either end, none when no field shows one.
    std::optional<int> moveFocus(int field, bool backwards, std::optional<int> current) const;

    const std::optional<QString> &saveError() const { return m_saveError; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &savedToast() const { return m_savedToast; }
    // Starts the save; does nothing without an identity or while one runs.
    void save();

Q_SIGNALS:
    void fieldChanged(int field);
    // All edits were replaced.
    void editsReset();
    // Saving, the messages, read-only or the identity changed.
    void stateChanged();

private:
    static QCoro::Task<> runSave(QPointer<RowInspectorModel> self, RowEditor editor, QString schema,
                                 QString table, QList<RowFieldEdit> edits, RowIdentity identity,
                                 ReadBackColumns names, bool readOnly, SavedAction onSaved,
                                 QSet<int> queryColumns, Row shown);
    void saveFailed(const QString &error);
    void finishSave(const Row &returned);
    void followValues();
    bool inRange(int field) const { return field >= 0 && field < m_edits.size(); }

    QString m_schema;
    QString m_table;
    QList<ColumnInfo> m_columns;
    Row m_values;
    std::optional<RowIdentity> m_identity;
    QSet<int> m_queryColumns;
    bool m_readOnly;
    DatabaseSessionPtr m_session;
    ConsoleSink m_console;
    SavedAction m_onSaved;

    QList<RowFieldEdit> m_edits;
    std::optional<QString> m_saveError;
    bool m_isSaving = false;
    std::optional<QString> m_savedToast;
    QTimer m_toastTimer;
    // The values the last save returned, until the snapshot carrying them arrives.
    std::optional<Row> m_savedValues;
};

} // namespace vantorel
