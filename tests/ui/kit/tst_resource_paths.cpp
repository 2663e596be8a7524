#include "fixtures/TestSupport.h"
#include "ui/ai/ProviderLogo.h"
#include "ui/kit/KitSymbols.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace vantorel;

namespace {

// Every source and header under src, with its text.
QList<QPair<QString, QString>> sources()
{
    QList<QPair<QString, QString>> files;
    QDirIterator it(QStringLiteral(VANTOREL_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.append({file.fileName(), QString::fromUtf8(file.readAll())});
    }
    return files;
}

} // namespace

// The resource paths the code spells out against the compiled resources. A static build
// links a resource file only when the code names its initialiser, so each must be named.
class ResourcePathsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // What a static build would run before its first look-up.
        ProviderLogo::imageResource(QStringLiteral("openai"));
        KitSymbols::has(QStringLiteral("sparkles"));
    }

    void everyNamedPathExists()
    {
        const QRegularExpression literal(QStringLiteral(R"re(":(/[^/"][^"]*)")re"));
        int paths = 0;
        for (const auto &[file, text] : sources()) {
            for (const QRegularExpressionMatch &m : literal.globalMatch(text)) {
                const QString path = QLatin1Char(':') + m.captured(1);
                ++paths;
                if (!path.contains(QLatin1Char('%'))) {
                    QVERIFY2(QFile::exists(path), qPrintable(file + QStringLiteral(": ") + path));
                    continue;
                }
                // A path made from a name: its folder holds files of its form.
                const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
                const QString suffix = path.mid(path.lastIndexOf(QLatin1Char('.')));
                const QStringList entries
                    = QDir(folder).entryList({QLatin1Char('*') + suffix}, QDir::Files);
                QVERIFY2(!entries.isEmpty(), qPrintable(file + QStringLiteral(": ") + path));
            }
        }
        QVERIFY(paths > 0);
    }

    void everyResourceFileIsInitialised()
    {
        QString code;
        for (const auto &source : sources())
            code += source.second;
        QDirIterator it(QStringLiteral(VANTOREL_SOURCE_DIR "/resources"), {"*.qrc"}, QDir::Files,
                        QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).completeBaseName();
            ++files;
            QVERIFY2(code.contains(QStringLiteral("Q_INIT_RESOURCE(%1)").arg(name)),
                     qPrintable(name + QStringLiteral(".qrc has no Q_INIT_RESOURCE")));
        }
        QVERIFY(files > 0);
    }
};

VANTOREL_WIDGET_TEST_MAIN(ResourcePathsTest)

#include "tst_resource_paths.moc"
