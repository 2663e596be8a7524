/*
 * Offers copies and exports of a result from a button's drop-down menu. The setters store the
 * rows, names and selection and rebuild the menu, while its actions read that state when they are
 * triggered. Selected offsets count into the rows last set, so both must describe the same display
 * order. Rendering, asking for a file and writing are left to the exporter.
 */
#include "ResultExportMenu.h"

#include "core/results/SelectedRows.h"
#include "ui/kit/KitSymbols.h"

#include <QMenu>

namespace vantorel {

ResultExportMenu::ResultExportMenu(QWidget *parent, SaveLocationPrompt prompt)
    : QToolButton(parent), m_menu(new QMenu(this)), m_exporter(this, std::move(prompt))
{
    setText(QStringLiteral("Export"));
    setIcon(KitSymbols::icon(QStringLiteral("square.and.arrow.up")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(QStringLiteral("Export results or selection"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMenu(m_menu);
    rebuildMenu();
}

ResultExportMenu::~ResultExportMenu() = default;

void ResultExportMenu::setColumnNames(const QStringList &names)
{
    m_columnNames = names;
    rebuildMenu();
}

void ResultExportMenu::setAllRows(const RowStore &rows)
{
    m_allRows = rows;
    rebuildMenu();
}

void ResultExportMenu::setSelectedOffsets(const QSet<qint64> &offsets)
{
    m_selectedOffsets = offsets;
    rebuildMenu();
}

void ResultExportMenu::setSuggestedName(const QString &name)
{
    m_suggestedName = name;
    rebuildMenu();
}

void ResultExportMenu::setExportAll(ExportAllAction action)
{
    m_exportAll = std::move(action);
    rebuildMenu();
}

QList<Row> ResultExportMenu::selectedRows() const
{
    // The qualified name is required: inside the class, plain selectedRows finds this member and
    // hides the free function.
    return vantorel::selectedRows(m_allRows, m_selectedOffsets);
}

void ResultExportMenu::copySelection(ExportFormat format) const
{
    ResultExporter::copyRowsToPasteboard(m_columnNames, selectedRows(), format);
}

void ResultExportMenu::exportSelection(ExportFormat format)
{
    // A selection is offered under a fixed file name, not under m_suggestedName, which is for the
    // whole result.
    m_exporter.exportRowsWithSavePanel(m_columnNames, selectedRows(), format,
                                       QStringLiteral("selection"));
}

void ResultExportMenu::exportAllRows(ExportFormat format)
{
    // The host's action replaces the whole path below, including the prompt, the rows held here
    // and the suggested name.
    if (m_exportAll) {
        m_exportAll(format);
        return;
    }
    m_exporter.saveExportWithPanel(m_columnNames, m_allRows, format, m_suggestedName);
}

void ResultExportMenu::rebuildMenu()
{
    // Clearing also deletes the menu's own actions, so repeated rebuilds do not pile up entries.
    m_menu->clear();
    m_menu->addSection(QStringLiteral("Export All"));
    for (const ExportFormat format : allExportFormats())
        m_menu->addAction(label(format), this, [this, format] { exportAllRows(format); });
    if (m_selectedOffsets.isEmpty())
        return;
    // Every selected offset counts here, also one past the rows.
    m_menu->addSection(tr("%1 selected").arg(m_selectedOffsets.size()));
    for (const ExportFormat format : allExportFormats())
        m_menu->addAction(QStringLiteral("Copy as ") + label(format), this,
                          [this, format] { copySelection(format); });
    m_menu->addSeparator();
    // The ellipsis marks the entries that go on to ask for a file; the copies above act at once.
    for (const ExportFormat format : allExportFormats())
        m_menu->addAction(QStringLiteral("Export as ") + label(format) + QChar(0x2026), this,
                          [this, format] { exportSelection(format); });
}

} // namespace vantorel
