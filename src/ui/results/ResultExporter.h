#pragma once

#include "SaveLocationPrompt.h"

#include "core/database/CellText.h"
#include "core/platform/CancellationToken.h"
#include "core/results/ExportFormat.h"
#include "core/results/ResultFileWrites.h"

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
// logged and shown in a warning box. With a workspace's writer set, the writes are the
// writer's: they run to their end when the exporter goes away with its grid. Without one,
// destroying the exporter cancels its running writes and waits for them to stop, which leaves
// nothing behind.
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

    // The workspace's writer that takes the writes from now on; none writes here.
    void setFileWrites(ResultFileWrites *writes) { m_fileWrites = writes; }
    ResultFileWrites *fileWrites() const { return m_fileWrites; }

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
    // token: the write's own, when it runs here.
    void watch(const QFuture<void> &future, const QString &path,
               const std::optional<CancellationToken> &token);
    void reportFailure(const QString &path, const QString &description);

    // Writes run here, off the global pool.
    QThreadPool m_pool;
    QPointer<QWidget> m_window;
    SaveLocationPrompt m_prompt;
    QList<CancellationToken> m_running;
    QPointer<QMessageBox> m_failureBox;
    QPointer<ResultFileWrites> m_fileWrites;
};

} // namespace vantorel
