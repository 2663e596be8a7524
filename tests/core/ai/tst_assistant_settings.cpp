/*
 * Checks how AssistantSettings finds the LLMSettings row it works with, or creates one when asked
 * to write. Each test opens a container over a store file in its own temporary directory. Closing
 * and reopening that container separates what reached the file from what was only pending in the
 * context.
 */
#include "core/ai/AssistantSettings.h"
#include "core/store/LLMSettings.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/store/ModelSchema.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace vantorel;

namespace {

struct StoreFile
{
    // Declared before the container, so it is destroyed after it and the directory outlives the
    // open store.
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;

    StoreFile() { reopen(); }
    QString path() const { return dir.filePath(QStringLiteral("store.sqlite")); }
    ModelContext &context() { return container->mainContext(); }
    void reopen()
    {
        // The old container goes first, so that two are never open on the same file. Call
        // context() again afterwards.
        container.reset();
        container = std::make_unique<ModelContainer>(makeModelSchema(),
                                                     ModelConfiguration::file(path()));
    }
    void addSavedRow(const QString &providerID)
    {
        auto *row = new LLMSettings;
        row->setProviderID(providerID);
        context().insert(row);
        // Saving on every call writes rows in call order, which lowestRowIdWinsOverLaterRows
        // relies on.
        context().save();
    }
};

} // namespace

class AssistantSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStoreHasNoCurrentRow()
    {
        StoreFile store;
        QCOMPARE(AssistantSettings::current(store.context()), nullptr);
        QVERIFY(!store.context().hasChanges());
    }

    void writingMakesOneUnsavedRowWithDefaults()
    {
        StoreFile store;
        LLMSettings *row = AssistantSettings::currentForWriting(store.context());
        QVERIFY(row);
        // Comparing with a fresh object keeps the test valid if the default values change.
        const LLMSettings defaults;
        QCOMPARE(row->aiAutoRun(), defaults.aiAutoRun());
        QCOMPARE(row->providerID(), defaults.providerID());
        QVERIFY(store.context().hasChanges());
        // Asking again, before any save, finds the same row instead of making a second one.
        QCOMPARE(AssistantSettings::currentForWriting(store.context()), row);
        QCOMPARE(AssistantSettings::current(store.context()), row);

        store.reopen(); // never saved
        QCOMPARE(store.context().count<LLMSettings>(), 0);
    }

    void savedWriteIsReadBackAsTheOnlyRow()
    {
        StoreFile store;
        AssistantSettings::currentForWriting(store.context())->setAiAutoRun(true);
        store.context().save();
        store.reopen();
        QCOMPARE(store.context().count<LLMSettings>(), 1);
        QVERIFY(AssistantSettings::current(store.context())->aiAutoRun());
    }

    void lowestRowIdWinsOverLaterRows()
    {
        StoreFile store;
        store.addSavedRow(QStringLiteral("first"));
        store.addSavedRow(QStringLiteral("second"));
        store.reopen();
        QCOMPARE(AssistantSettings::current(store.context())->providerID(), QStringLiteral("first"));
        QCOMPARE(AssistantSettings::currentForWriting(store.context())->providerID(),
                 QStringLiteral("first"));
        // Asking for the row to write must not itself insert or modify anything when one exists.
        QVERIFY(!store.context().hasChanges());
    }
};

QTEST_GUILESS_MAIN(AssistantSettingsTest)
#include "tst_assistant_settings.moc"
