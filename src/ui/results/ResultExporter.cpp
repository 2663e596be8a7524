/*
 * Turns rows into clipboard text or into files. Both save methods meet in save, which asks for a
 * path and then starts the write either with the workspace's writer or on the exporter's own pool.
 * watch follows the future in both cases and reports success or failure by signal. m_running holds
 * the tokens of the exporter's own writes alone, and these are what the destructor cancels.
 */
#include "ResultExporter.h"

#include "core/database/RowStore.h"
#include "core/platform/Logging.h"
#include "core/platform/UserFacingError.h"
#include "core/results/ExportText.h"
#include "core/results/ResultFileExport.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMessageBox>

namespace vantorel {

ResultExporter::ResultExporter(QWidget *window, SaveLocationPrompt prompt, QObject *parent)
    : QObject(parent), m_window(window), m_prompt(std::move(prompt))
{
    m_pool.setObjectName(QStringLiteral("Result export"));
}

ResultExporter::~ResultExporter()
{
    // All tokens are cancelled before the wait, so that several writes wind down together instead
    // of one after another.
    for (const CancellationToken &token : std::as_const(m_running))
        token.cancel();
    // A cancelled write stops within a few rows and removes its temporary file.
    m_pool.waitForDone();
}

void ResultExporter::copyRowsToPasteboard(const QStringList &columnNames, const QList<Row> &rows,
                                          ExportFormat format)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Rendered before the clipboard is cleared, so its old content survives if rendering throws.
    const QString text = renderExport(format, columnNames, rows);
    clipboard->clear();
    clipboard->setText(text);
}

void ResultExporter::exportRowsWithSavePanel(const QStringList &columnNames, const QList<Row> &rows,
                                             ExportFormat format, const QString &suggestedName)
{
    save(columnNames, rows, format, suggestedName);
}

void ResultExporter::saveExportWithPanel(const QStringList &columnNames, const RowStore &rows,
                                         ExportFormat format, const QString &suggestedName)
{
    save(columnNames, rows, format, suggestedName);
}

// Shared by the two row types, QList<Row> and RowStore. The definition can stay in this file
// because both callers are here.
template<typename Rows>
void ResultExporter::save(const QStringList &columnNames, const Rows &rows, ExportFormat format,
                          const QString &suggestedName)
{
    const std::optional<QString> path
        = m_prompt(m_window, SaveLocationRequest::forExport(format, suggestedName));
    // No path, or an empty one, means the prompt gave no place to write; nothing starts and no
    // signal is emitted.
    if (!path || path->isEmpty())
        return;
    if (m_fileWrites) {
        // The writer logs the outcome; a failure is also shown here while the grid lasts.
        watch(m_fileWrites->start(*path, format, columnNames, rows), *path, std::nullopt);
        return;
    }
    const CancellationToken token;
    m_running.append(token);
    const QString target = *path;
    // Without a workspace there is no console; the log says what the file lacks.
    const QFuture<void> written
        = ResultFileExport::start(m_pool, target, format, columnNames, rows, token)
              .then([target](const QStringList &unsupported) {
                  if (!unsupported.isEmpty())
                      qCWarning(lcApp).noquote()
                          << ResultFileExport::unsupportedValuesMessage(target, unsupported);
              });
    watch(written, target, token);
}

void ResultExporter::watch(const QFuture<void> &future, const QString &path,
                           const std::optional<CancellationToken> &token)
{
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, token] {
        watcher->deleteLater();
        if (token)
            m_running.removeAll(*token);
        // The future has finished, so this call does not block; it is made to rethrow what the
        // write threw. CancelledError has to be caught before the general handler, or a cancelled
        // write would open the warning box.
        try {
            watcher->future().waitForFinished();
        } catch (const CancelledError &) {
            return;
        } catch (...) {
            reportFailure(path, errorDescription(std::current_exception()));
            return;
        }
        Q_EMIT exportWritten(path);
    });
    // Set after the connection is made, so that a future which has already finished still reaches
    // the handler.
    watcher->setFuture(future);
}

void ResultExporter::reportFailure(const QString &path, const QString &description)
{
    qCWarning(lcApp).noquote() << QStringLiteral("Vantorel export failed: ") + description;
    // At most one warning stays open, the newest. The box deletes itself on closing, and the
    // QPointer then turns null, so m_failureBox does not dangle.
    if (m_failureBox)
        m_failureBox->close();
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Export failed"), description,
                                QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_failureBox = box;
    box->open();
    Q_EMIT exportFailed(path, description);
}

} // namespace vantorel
