#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// The keychain changes of one save, made all or nothing: each item is read before it is
// touched, and when a change fails every item already changed is put back as it was. Blocking;
// meant for a worker thread. Never logs or shows a secret.
class SecretChangeSet
{
public:
    struct Change
    {
        QString service;
        QString account;
        std::optional<QString> value; // none deletes the item
    };

    explicit SecretChangeSet(QList<Change> changes = {}) : m_changes(std::move(changes)) { }

    const QList<Change> &changes() const { return m_changes; }
    bool isEmpty() const { return m_changes.isEmpty(); }

    // Throws the keychain's error after putting back what it changed.
    void apply();
    // Puts back every item apply changed; best effort, errors are swallowed.
    void restore();
    // Removes every item apply changed instead of putting it back, for a save whose connection
    // went meanwhile: no item may stay under its id. Best effort, errors are swallowed.
    void removeApplied();

private:
    struct Prior
    {
        QString service;
        QString account;
        std::optional<QString> value;
    };

    QList<Change> m_changes;
    QList<Prior> m_applied;
};

} // namespace vantorel
