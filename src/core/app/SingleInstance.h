#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QTimer;

namespace vantorel {

// One Vantorel process per user: the first launch holds a lock and listens on a local socket
// in a private folder; a later launch hands "open a window" to it and exits. Start-up clears
// cache folders, which must never happen under a running process.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // folder defaults to the user's runtime folder, or a folder in the user's own data folder
    // when that is missing or not ours. A later launch has requestTimeoutMs to send its one
    // short line. Requests are merged: those that arrive while one is served, or sooner than
    // windowGapMs after the last window, make one more window together.
    explicit SingleInstance(const QString &folder = QString(), QObject *parent = nullptr,
                            int handOffTimeoutMs = 3000, int requestTimeoutMs = 3000,
                            int windowGapMs = 500);
    ~SingleInstance() override;

    // True when this process is now the one instance. Otherwise the running instance has
    // been asked to open a window (or could not be reached) and this process should exit.
    bool claim();
    bool isPrimary() const { return m_primary; }

Q_SIGNALS:
    // Another launch, or a burst of them, asked for a new window.
    void openWindowRequested();

private:
    bool handOff();
    void acceptRequests();
    void serve(QLocalSocket *socket);
    void requestWindow();
    void openRequestedWindow();

    QStringList m_candidates;
    QString m_folder;
    int m_handOffTimeoutMs;
    int m_requestTimeoutMs;
    int m_windowGapMs;
    bool m_primary = false;
    QTimer *m_windowTimer = nullptr;
    QElapsedTimer m_sinceLastWindow;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace vantorel
