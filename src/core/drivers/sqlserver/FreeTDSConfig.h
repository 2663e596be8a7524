#pragma once

#include "SQLServerLibrary.h"

#include <QMap>
#include <QMutex>
#include <QString>

namespace vantorel {

// FreeTDS reads encryption from its configuration file, not from the login record, so every
// login gets a private section of its own in a file of ours that FREETDSCONF points at. A
// section lives only while its login is being opened.
class FreeTDSConfig
{
public:
    explicit FreeTDSConfig(QString path);

    // The process's file, in the user's private temporary folder.
    static FreeTDSConfig &shared();

    QString path() const { return m_path; }

    // Removes the files that processes no longer running left in folder.
    static void removeStaleFiles(const QString &folder);

    // Writes a section for server and answers its name. Throws QueryRunError when the host
    // could not be written safely or the file cannot be written: a login is then never sent
    // without the protection the mode asks for.
    QString add(const SQLServerLibrary::Server &server);
    void remove(const QString &name);

    // The lines of one section.
    static QString sectionText(const QString &name, const SQLServerLibrary::Server &server);
    // A host name or address that cannot change the meaning of the configuration file.
    static bool isUsableHost(const QString &host);

private:
    bool write(QString *error = nullptr);

    QString m_path;
    QMutex m_mutex;
    QMap<QString, QString> m_sections;
    quint64 m_next = 0;
};

} // namespace vantorel
