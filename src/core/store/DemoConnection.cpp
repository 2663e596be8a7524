/*
 * Puts a copy of the bundled sample database into the app's folder and keeps a saved connection
 * pointing at it. ensureSample installs the file first, because the path it gets back is both the
 * search key and the file path of a new connection. Both steps look for earlier work, so repeated
 * calls reuse what is there.
 */
#include "DemoConnection.h"

#include "core/platform/AppPaths.h"
#include "core/platform/PrivateFiles.h"
#include "core/store/Connection.h"
#include "core/store/FetchDescriptor.h"
#include "core/store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantorel {

namespace {

QString &resourcePath()
{
    // Handed out by reference, so the testing setter changes what later installs read.
    static QString path = QStringLiteral(":/demo.sqlite");
    return path;
}

} // namespace

DemoConnection::DemoError DemoConnection::DemoError::missingResource()
{
    return DemoError(QStringLiteral("The bundled sample database is missing from this build."));
}

void DemoConnection::setResourcePathForTesting(const QString &path)
{
    // An empty path restores the bundled resource.
    resourcePath() = path.isEmpty() ? QStringLiteral(":/demo.sqlite") : path;
}

QString DemoConnection::installDatabase()
{
    QFile resource(resourcePath());
    if (!resource.exists())
        throw DemoError::missingResource();
    const QString folder = AppPaths::applicationSupportDirectory();
    if (!QDir().mkpath(folder))
        throw UserFacingError(QStringLiteral("Couldn't create the folder %1.").arg(folder));
    const QString copy = QDir(folder).filePath(QStringLiteral("demo.sqlite"));
    // exists() follows links and answers false for a link whose target is gone. The second test
    // keeps such a link from being replaced.
    if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink())
        return copy;
    if (!resource.open(QIODevice::ReadOnly))
        throw UserFacingError(QStringLiteral("Couldn't read the sample database."));
    // Written by hand rather than copied: a copy would keep the resource's read-only bits.
    QString error;
    if (!PrivateFiles::writeFileAtomically(copy, resource.readAll(), &error))
        throw UserFacingError(QStringLiteral("Couldn't copy the sample database: %1").arg(error));
    return copy;
}

Connection *DemoConnection::ensureSample(ModelContext &context)
{
    const QString path = installDatabase();
    // The search goes by engine and path, not by name, so a renamed sample is still found.
    const QList<Connection *> found = context.fetch<Connection>(
        FetchDescriptor::of<Connection>()
            .where(Connection::Field::engineRaw, QStringLiteral("sqlite"))
            .where(Connection::Field::filePath, path));
    if (!found.isEmpty())
        return found.first();
    auto *sample
        = new Connection(QStringLiteral("Sample Database"), DatabaseEngine::sqlite, QString(), 5432,
                         QString(), QString(), SSLMode::prefer, false, path);
    sample->setThemeID(QStringLiteral("violet"));
    context.insert(sample);
    context.save();
    return sample;
}

} // namespace vantorel
