#pragma once

#include "ConnectionFormValues.h"
#include "core/kit/KitOption.h"

#include <QList>
#include <QString>

namespace vantorel {

// What the SQLite encryption form edits: the host's values and the placeholder of its secret
// field. The two advanced controls edit the cipher parameters through whole-record writes that
// copy the members they do not concern, so a stored kdfIter is never lost.
struct SQLiteEncryptionBindings
{
    ConnectionFormValues *values = nullptr;
    QString secretPlaceholder;

    // The ciphers the form offers, valued as int: SQLCipher and ChaCha20 only.
    static QList<KitOption> cipherOptions();
    // The segments of the key control: passphrase and key file (raw keys are kept, not offered).
    static QList<SQLiteKey::Mode> segmentModes();
    static QString segmentTitle(SQLiteKey::Mode mode);
    // "Default (4)" is tag 0 and stores no value; "1" to "4" store their number.
    static QList<KitOption> compatibilityItems();
    // The key-file box: the path's last component, or "No key file selected".
    static QString keyFileBoxText(const QString &path);

    // The compatibility picker's tag: the stored value, 0 when none.
    qint64 compatibilityTag() const;
    void setCompatibilityTag(qint64 tag) const;
    // On only for a stored true; turning it off stores no value rather than false.
    bool legacyOn() const;
    void setLegacyOn(bool on) const;
    // The compatibility row belongs to SQLCipher alone.
    bool showsCompatibility() const;
};

} // namespace vantorel
