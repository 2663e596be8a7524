#include "TablePlusBulkImporter.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace vantorel {

namespace {

const QString kListFile = QStringLiteral("com.tinyapp.TablePlus/Data/Connections.plist");

bool isSupportedDriver(const QString &driver)
{
    static const QSet<QString> drivers {
        QStringLiteral("PostgreSQL"), QStringLiteral("MySQL"), QStringLiteral("MariaDB"),
        QStringLiteral("MicrosoftSQLServer"), QStringLiteral("SQLite")};
    return drivers.contains(driver);
}

// Reads a property list just far enough to count connections: every element of the top
// container must be a dictionary, and of each only its "Driver" string matters.
class ListReader
{
public:
    explicit ListReader(const QByteArray &bytes) : m_xml(bytes) { }

    std::optional<qint64> count()
    {
        if (!nextStart() || m_xml.name() != u"plist" || !nextStart())
            return std::nullopt;
        const bool isArray = m_xml.name() == u"array";
        if (!isArray && m_xml.name() != u"dict")
            return std::nullopt;
        qint64 supported = 0;
        while (nextChildOfContainer()) {
            if (!isArray) {
                if (m_xml.name() != u"key")
                    return std::nullopt;
                m_xml.readElementText();
                if (!nextChildOfContainer())
                    return std::nullopt;
            }
            if (m_xml.name() != u"dict")
                return std::nullopt;
            const std::optional<QString> driver = readDriver();
            if (m_xml.hasError())
                return std::nullopt;
            if (driver && isSupportedDriver(*driver))
                ++supported;
        }
        // The rest must be well formed too: a cut-off list is no list.
        while (!m_xml.atEnd())
            m_xml.readNext();
        if (m_xml.hasError())
            return std::nullopt;
        return supported;
    }

private:
    bool nextStart()
    {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
        }
        return false;
    }

    // The next child element of the open container, or false at its end (or on an error).
    bool nextChildOfContainer()
    {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
            if (m_xml.isEndElement())
                return false;
        }
        return false;
    }

    // Reads one dictionary to its end; answers its "Driver" value when that is a string.
    std::optional<QString> readDriver()
    {
        std::optional<QString> driver;
        while (nextChildOfContainer()) {
            if (m_xml.name() != u"key") {
                m_xml.raiseError(QStringLiteral("a dictionary entry without a key"));
                return std::nullopt;
            }
            const QString key = m_xml.readElementText();
            if (!nextChildOfContainer()) {
                m_xml.raiseError(QStringLiteral("a key without a value"));
                return std::nullopt;
            }
            if (key == u"Driver" && m_xml.name() == u"string")
                driver = m_xml.readElementText();
            else
                m_xml.skipCurrentElement();
        }
        return driver;
    }

    QXmlStreamReader m_xml;
};

} // namespace

bool TablePlusBulkImporter::isTablePlusInstalled()
{
    if (!QStandardPaths::findExecutable(QStringLiteral("tableplus")).isEmpty())
        return true;
    for (const QString &entry :
         {QStringLiteral("tableplus.desktop"), QStringLiteral("com.tinyapp.TablePlus.desktop")}) {
        if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry).isEmpty())
            return true;
    }
    return false;
}

QStringList TablePlusBulkImporter::connectionListPaths()
{
    const QDir home = QDir::home();
    return {home.filePath(QStringLiteral("Library/Application Support/") + kListFile),
            home.filePath(QStringLiteral("Library/Containers/com.tinyapp.TablePlus/Data/Library/"
                                         "Application Support/")
                          + kListFile)};
}

std::optional<qint64> TablePlusBulkImporter::localConnectionCount()
{
    for (const QString &path : connectionListPaths()) {
        if (!QFile::exists(path))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return connectionCountOf(file.readAll());
    }
    return std::nullopt;
}

std::optional<qint64> TablePlusBulkImporter::connectionCountOf(const QByteArray &propertyList)
{
    // Binary lists ("bplist00…") are not read.
    if (propertyList.startsWith("bplist"))
        return std::nullopt;
    return ListReader(propertyList).count();
}

} // namespace vantorel
