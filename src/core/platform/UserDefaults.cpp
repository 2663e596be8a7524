/*
 * Answers every read from an in-memory map filled once at construction, and passes changes to the
 * settings file through a worker. A setter updates the map and a set of unsaved changes under
 * m_mutex, then posts a check to the object's thread. That check spaces the writes out and hands
 * the whole set to the SerialQueue, whose job is the only code to touch m_settings after
 * construction. A failed write is posted back to the object's thread and reported there.
 * Destruction and application quit both flush a pending check and wait for the last write.
 */
#include "UserDefaults.h"

#include "Logging.h"
#include "SerialQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimer>
#include <utility>

namespace vantorel {

namespace {

// INI keys use "/" for groups; our keys are flat dotted texts, which QSettings keeps as they are.
QString settingsKey(const QString &key)
{
    return key;
}

constexpr qint64 kWriteGapMS = 1000;

} // namespace

UserDefaults &UserDefaults::standard()
{
    // Held by pointer and never deleted, so no destructor runs during static teardown, when the
    // application object may be gone. The thread that calls first becomes the object's thread, and
    // its event loop drives the writes.
    static UserDefaults *instance = new UserDefaults(
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                    QStringLiteral("Vantorel"), QStringLiteral("Vantorel")));
    return *instance;
}

UserDefaults::UserDefaults(const QString &iniPath, QObject *parent)
    : UserDefaults(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
    setParent(parent);
}

UserDefaults::UserDefaults(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings)),
      m_writer(std::make_unique<SerialQueue>(QStringLiteral("settings writer")))
{
    // Runs before the writer has a job, so QSettings can be read here without the mutex.
    for (const QString &key : m_settings->allKeys())
        m_values.insert(key, m_settings->value(key));
    m_writeTimer = new QTimer(this);
    m_writeTimer->setSingleShot(true);
    connect(m_writeTimer, &QTimer::timeout, this, &UserDefaults::checkWrite);
    m_settings->installEventFilter(this);
    // The process-wide defaults are never destroyed: what waits for the next write must not
    // wait past the quit.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UserDefaults::writePending);
}

UserDefaults::~UserDefaults()
{
    // Waits for the last job, which uses this and m_settings. m_writer is declared last and so
    // destroyed first, joining its thread while m_settings still exists.
    writePending();
}

QVariant UserDefaults::raw(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(settingsKey(key));
}

QVariant UserDefaults::value(const QString &key) const
{
    return raw(key);
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(settingsKey(key));
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const QVariant v = raw(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // An INI file gives a bool back as text, so the same key holds a Bool after setValue but
    // "true" after a restart. " Yes " reads as true, "2" as absent.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
        return false;
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const
{
    const QVariant v = raw(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const QVariant v = raw(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const QVariant v = raw(key);
    // A dictionary, for one, has no conversion to a string and reads as absent instead of as empty
    // text.
    if (!v.isValid() || !v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> UserDefaults::stringListValue(const QString &key) const
{
    const QVariant v = raw(key);
    if (!v.isValid())
        return std::nullopt;
    // QSettings stores a list of one entry as a plain string in an INI file; toStringList turns
    // that back into a list of one.
    return v.toStringList();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant v = raw(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toByteArray();
}

QStringList UserDefaults::keysWithPrefix(const QString &prefix) const
{
    QMutexLocker lock(&m_mutex);
    QStringList keys;
    // The map is sorted, so matching keys are neighbours: start at the first key not below prefix
    // and stop at the first mismatch. An empty prefix yields all keys.
    for (auto it = m_values.lowerBound(prefix); it != m_values.cend() && it.key().startsWith(prefix);
         ++it)
        keys.append(it.key());
    return keys;
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_values.constFind(settingsKey(key));
        // Setting an equal value causes neither a write nor a signal.
        if (it != m_values.cend() && it.value() == value)
            return;
        m_values.insert(settingsKey(key), value);
        m_changes.insert(settingsKey(key), value);
    }
    scheduleWriteCheck();
    // Emitted after the lock is released: m_mutex is not recursive, and a slot that reads the
    // value back would deadlock.
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_values.remove(settingsKey(key)))
            return;
        // Replaces an unsaved set of the same key, so a set followed by a remove reaches the file
        // as a remove only.
        m_changes.insert(settingsKey(key), std::nullopt);
    }
    scheduleWriteCheck();
    Q_EMIT valueChanged(key);
}

void UserDefaults::sync()
{
    QFuture<void> write = writeChanges();
    write.waitForFinished();
}

void UserDefaults::scheduleWriteCheck()
{
    {
        QMutexLocker lock(&m_mutex);
        // One pending check covers any number of changes. After a reported failure no new check is
        // posted, and reads still see later changes in memory.
        if (m_writeCheckPending || m_reportedWriteFailure)
            return;
        m_writeCheckPending = true;
    }
    QMetaObject::invokeMethod(this, &UserDefaults::startWriteCheck, Qt::QueuedConnection);
}

bool UserDefaults::eventFilter(QObject *watched, QEvent *event)
{
    // QSettings posts itself this event after a change. Let through, it would write the file on
    // this thread.
    if (watched == m_settings.get() && event->type() == QEvent::UpdateRequest)
        return true;
    return QObject::eventFilter(watched, event);
}

void UserDefaults::startWriteCheck()
{
    // With 300 ms gone since the last write this waits 700; with 1500 gone, or no write yet, it
    // writes at once.
    const qint64 wait
        = m_sinceWrite.isValid() ? qMax<qint64>(0, kWriteGapMS - m_sinceWrite.elapsed()) : 0;
    if (wait == 0)
        checkWrite();
    else
        m_writeTimer->start(int(wait));
}

void UserDefaults::writePending()
{
    bool pending = false;
    {
        QMutexLocker lock(&m_mutex);
        pending = m_writeCheckPending;
    }
    if (pending) {
        m_writeTimer->stop();
        checkWrite();
    }
    // Copied under the lock but waited for outside it, so readers and setters are not held up by
    // the disk.
    QFuture<void> last;
    {
        QMutexLocker lock(&m_mutex);
        last = m_lastWrite;
    }
    last.waitForFinished();
}

void UserDefaults::checkWrite()
{
    {
        QMutexLocker lock(&m_mutex);
        // Cleared before the changes are taken, so a change arriving after that posts a check of
        // its own.
        m_writeCheckPending = false;
    }
    m_sinceWrite.start();
    writeChanges();
}

QFuture<void> UserDefaults::writeChanges()
{
    QMutexLocker lock(&m_mutex);
    // Nothing new to write, but an earlier batch may still be running; its future lets sync() wait
    // for it.
    if (m_changes.isEmpty())
        return m_lastWrite;
    // Submitting under the lock keeps batches in the order the changes were made. The queue is
    // serial, so waiting for the newest write covers the earlier ones.
    m_lastWrite = m_writer->submit([this, changes = std::exchange(m_changes, {})] {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value())
                m_settings->setValue(it.key(), *it.value());
            else
                m_settings->remove(it.key());
        }
        // QSettings would write later and say nothing of a failure.
        m_settings->sync();
        if (m_settings->status() == QSettings::AccessError) {
            const QString folder = QFileInfo(m_settings->fileName()).absolutePath();
            // This runs on the worker; queueing moves the report to the object's thread.
            QMetaObject::invokeMethod(
                this, [this, folder] { reportWriteFailure(folder); }, Qt::QueuedConnection);
        }
    });
    return m_lastWrite;
}

void UserDefaults::reportWriteFailure(const QString &folder)
{
    {
        QMutexLocker lock(&m_mutex);
        // Several failed writes can queue reports before the first one is handled.
        if (m_reportedWriteFailure)
            return;
        m_reportedWriteFailure = true;
    }
    qCWarning(lcApp).noquote() << "the settings couldn't be written to" << folder
                               << "- changes to them are lost at quit";
    Q_EMIT writeFailed(folder);
}

} // namespace vantorel
