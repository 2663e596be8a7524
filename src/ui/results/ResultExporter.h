#pragma once

#include "SaveLocationPrompt.h"

#include "core/database/CellText.h"
#include "core/platform/CancellationToken.h"
#include "core/results/ExportFormat.h"

#include <QFuture>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

namespace vantorel {

class RowStore;

// The copy and save operations every grid uses. Copies render in memory and go to the
// clipboard. Saves ask for the location first, then write the file on a worker thread, so a
// large export neither freezes the window nor builds its text in memory; a failed write is
// logged and shown in a warning box. Destroying the exporter cancels its running writes and
// waits for them to stop, which leaves nothing behind.
class ResultExporter : public QObject
{
    Q_OBJECT
public:
    explicit ResultExporter(QWidget *window, SaveLocationPrompt prompt = systemSaveLocationPrompt(),
                            QObject *parent = nullptr);
    ~ResultExporter() override;

    static void copyRowsToPasteboard(const QStringList &columnNames, const QList<Row> &rows,
                                     ExportFormat format);
    void exportRowsWithSavePanel(const QStringList &columnNames, const QList<Row> &rows,
                                 ExportFormat format, const QString &suggestedName);
    void saveExportWithPanel(const QStringList &columnNames, const RowStore &rows,
                             ExportFormat format, const QString &suggestedName);

    bool isWriting() const { return !m_running.isEmpty(); }
    // The warning of the last failed write while it is open.
    QMessageBox *failureBox() const { return m_failureBox; }

Q_SIGNALS:
    void exportWritten(const QString &path);
    void exportFailed(const QString &path, const QString &description);

private:
    template<typename Rows>
    void save(const QStringList &columnNames, const Rows &rows, ExportFormat format,
              const QString &suggestedName);
    void watch(const QFuture<void> &future, const QString &path, const CancellationToken &token);
    void reportFailure(const QString &path, const QString &description);

    // Writes run here, off the global pool.
    QThreadPool m_pool;
    QPointer<QWidget> m_window;
    SaveLocationPrompt m_prompt;
    QList<CancellationToken> m_running;
    QPointer<QMessageBox> m_failureBox;
};

} // namespace vantorel
