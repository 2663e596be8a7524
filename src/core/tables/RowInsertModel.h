#pragma once

#include "core/database/CellText.h"
#include "core/database/ColumnInfo.h"
#include "core/database/ConsoleEntry.h"
#include "core/editing/RowEditor.h"
#include "core/editing/RowFieldEdit.h"
#include "core/sessions/DatabaseSession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace vantorel {

// One column of the row being composed: whether it is sent, and its text (absent: NULL).
struct NewRowField
{
    enum class ColumnClass { generated, required, optional };

    ColumnInfo column;
    bool include = false;
    std::optional<QString> value;

    // Generated: the database fills it; required: NOT NULL without default; optional: the rest.
    static ColumnClass columnClass(const ColumnInfo &column);
    ColumnClass columnClass() const { return columnClass(column); }

    bool operator==(const NewRowField &) const = default;
};

// The new row of the insert pane and its rules: which columns are sent, Default and NULL,
// the Tab order, inserting and the confirmation. Main thread only. An insert runs to its end
// even when the model is gone; its console entries and onInserted still reach the workspace.
class RowInsertModel : public QObject
{
    Q_OBJECT
public:
    RowInsertModel(QString schema, QString table, QList<ColumnInfo> columns, bool readOnly,
                   DatabaseSessionPtr session, ConsoleSink console,
                   std::function<void()> onInserted,
                   std::chrono::milliseconds toastDuration = std::chrono::seconds(3),
                   QObject *parent = nullptr);
    ~RowInsertModel() override;

    // One field per column: required ones included with the empty text, the others left to the
    // database (their value absent).
    static QList<NewRowField> initialFields(const QList<ColumnInfo> &columns);
    // A required field left out or without text; blanks count as text.
    static bool hasMissingRequired(const QList<NewRowField> &fields);
    // The fields Tab visits: included, not generated, with a value.
    static QList<int> focusOrder(const QList<NewRowField> &fields);
    // Where Tab (backwards: Shift-Tab) from field goes: the neighbour in the order, nowhere past
    // either end (nullopt: focus stays), the first of the order from a field outside it.
    static std::optional<int> moveFocus(const QList<NewRowField> &fields, int field,
                                        bool backwards);
    // "Row inserted", or "Inserted · " and the returned primary-key values ("id 42").
    static QString toastText(const QList<ColumnInfo> &columns, const std::optional<Row> &returned);

    const QString &schema() const { return m_schema; }
    const QString &table() const { return m_table; }
    const QList<ColumnInfo> &columns() const { return m_columns; }
    const QList<NewRowField> &fields() const { return m_fields; }
    // Fills the fields when none are there yet.
    void prepare();

    // "Default" ticked: the field is left to the database (its value kept, but not sent).
    bool usesDefault(int field) const;
    void setUsesDefault(int field, bool ticked);
    bool isNull(int field) const;
    // Unticking gives the empty text, not the text typed before.
    void setNull(int field, bool ticked);
    void setValue(int field, const std::optional<QString> &value);

    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    const std::optional<QString> &savedToast() const { return m_savedToast; }
    bool canInsert() const;
    // Starts the insert; does nothing while one runs.
    void insert();

Q_SIGNALS:
    void fieldChanged(int field);
    // All fields were replaced.
    void fieldsReset();
    // Saving, the messages or read-only changed.
    void stateChanged();

private:
    static QCoro::Task<> runInsert(QPointer<RowInsertModel> self, RowEditor editor, QString schema,
                                   QString table, QList<RowFieldEdit> edits, ReadBackColumns names,
                                   bool readOnly, std::function<void()> onInserted);
    void insertFailed(const QString &error);
    void finishInsert(const std::optional<Row> &returned);
    bool inRange(int field) const { return field >= 0 && field < m_fields.size(); }

    QString m_schema;
    QString m_table;
    QList<ColumnInfo> m_columns;
    bool m_readOnly;
    DatabaseSessionPtr m_session;
    ConsoleSink m_console;
    std::function<void()> m_onInserted;

    QList<NewRowField> m_fields;
    bool m_isSaving = false;
    std::optional<QString> m_saveError;
    std::optional<QString> m_savedToast;
    QTimer m_toastTimer;
};

} // namespace vantorel
