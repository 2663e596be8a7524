#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class QTimer;

namespace vantorel {

class SerialQueue;

// The user's preferences, stored with QSettings (INI, organisation "Vantorel") under the keys
// exactly as given ("workspace.showConsole", "shortcut.refresh" …). Typed reads tell an
// absent key (nullopt) from a stored false or zero; an unreadable value reads as absent.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The process-wide defaults of the signed-in user.
    static UserDefaults &standard();
    // Defaults over one INI file of their own (tests, tools).
    explicit UserDefaults(const QString &iniPath, QObject *parent = nullptr);
    ~UserDefaults() override;

    bool contains(const QString &key) const;
    // The stored value as it is (an invalid QVariant when absent), for values of other shapes
    // such as dictionaries.
    QVariant value(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringListValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;

    bool boolValue(const QString &key, bool fallback) const
    {
        return boolValue(key).value_or(fallback);
    }
    qint64 integerValue(const QString &key, qint64 fallback) const
    {
        return integerValue(key).value_or(fallback);
    }
    double doubleValue(const QString &key, double fallback) const
    {
        return doubleValue(key).value_or(fallback);
    }
    QString stringValue(const QString &key, const QString &fallback) const
    {
        return stringValue(key).value_or(fallback);
    }

    // Keys starting with prefix, in sorted order.
    QStringList keysWithPrefix(const QString &prefix) const;

    // A change is written out on the next turn of the event loop, and the write checked; while
    // changes keep coming, at most once a second (each write waits for the disk twice), and
    // what is pending is written when the application quits. A worker writes the file, so a
    // slow disk never holds the caller's thread; reads answer from memory meanwhile.
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Writes what is pending and returns once it is on disk.
    void sync();

Q_SIGNALS:
    void valueChanged(const QString &key);
    // The settings file couldn't be written (the folder is read-only, missing or not a
    // folder): changes are lost at quit. Once per instance, logged too.
    void writeFailed(const QString &folder);

protected:
    // Eats QSettings' own write on the next turn: the writes are ours to space out.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UserDefaults(std::unique_ptr<QSettings> settings);
    QVariant raw(const QString &key) const;
    void scheduleWriteCheck();
    // On the object's thread: writes now, or once a second has passed since the last write.
    void startWriteCheck();
    void checkWrite();
    // Hands what changed since the last write to the writer; answers that write.
    QFuture<void> writeChanges();
    void writePending();
    void reportWriteFailure(const QString &folder);

    mutable QMutex m_mutex;
    // The writer's alone once the values are read: QSettings holds its file's lock through a
    // write, and reads through it would wait for the disk too.
    std::unique_ptr<QSettings> m_settings;
    // Every value as set, which reads answer from; the changes not yet handed to the writer
    // (nullopt: removed).
    QMap<QString, QVariant> m_values;
    QMap<QString, std::optional<QVariant>> m_changes;
    QFuture<void> m_lastWrite;
    bool m_writeCheckPending = false;
    // The object's thread only.
    QElapsedTimer m_sinceWrite;
    QTimer *m_writeTimer = nullptr;
    bool m_reportedWriteFailure = false;
    std::unique_ptr<SerialQueue> m_writer;
};

} // namespace vantorel
