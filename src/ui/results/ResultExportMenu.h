#pragma once

#include "ResultExporter.h"

#include "core/database/RowStore.h"
#include "core/results/ExportFormat.h"

#include <QSet>
#include <QStringList>
#include <QToolButton>
#include <functional>

class QMenu;

namespace vantorel {

// The export control of a result toolbar: a borderless "Export" button whose menu offers
// "Export All" in every format and, while rows are selected, copies and exports of the
// selection. The menu is rebuilt whenever an input changes.
class ResultExportMenu : public QToolButton
{
    Q_OBJECT
public:
    // When set, "Export All" calls it instead of asking for a file (the table browser exports
    // the whole table through its own query).
    using ExportAllAction = std::function<void(ExportFormat)>;

    explicit ResultExportMenu(QWidget *parent = nullptr,
                              SaveLocationPrompt prompt = systemSaveLocationPrompt());
    ~ResultExportMenu() override;

    void setColumnNames(const QStringList &names);
    void setAllRows(const RowStore &rows);
    void setSelectedOffsets(const QSet<qint64> &offsets);
    void setSuggestedName(const QString &name);
    void setExportAll(ExportAllAction action);

    QStringList columnNames() const { return m_columnNames; }
    RowStore allRows() const { return m_allRows; }
    QSet<qint64> selectedOffsets() const { return m_selectedOffsets; }
    QString suggestedName() const { return m_suggestedName; }

    QList<Row> selectedRows() const;
    void copySelection(ExportFormat format) const;
    void exportSelection(ExportFormat format);
    void exportAllRows(ExportFormat format);

    QMenu *exportMenu() const { return m_menu; }
    ResultExporter &exporter() { return m_exporter; }

private:
    void rebuildMenu();

    QStringList m_columnNames;
    RowStore m_allRows;
    QSet<qint64> m_selectedOffsets;
    QString m_suggestedName;
    ExportAllAction m_exportAll;
    QMenu *m_menu = nullptr;
    ResultExporter m_exporter;
};

} // namespace vantorel
