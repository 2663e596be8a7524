/*
 * Checks how the two assistant switches, auto-run and reading results, move between a workspace
 * and the settings store. A setter changes the workspace at once and saves the stored row;
 * syncFromSettings() goes the other way and copies stored values into the workspace. The tests
 * look at three places separately: the workspace, the store's context with its unsaved changes,
 * and what stored() reports as saved. Each test builds its own store and workspace, so no state
 * passes between them.
 */
#include "fixtures/IdleWorkspace.h"
#include "fixtures/SettingsStoreFile.h"
#include "fixtures/TestSupport.h"

#include "core/ai/AssistantSettings.h"
#include "core/chat/QueryModeActions.h"
#include "core/store/LLMSettings.h"

#include <QRegularExpression>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Every field of the row but the two switches, to show that a change leaves them alone.
QVariantList otherFields(const LLMSettings &row)
{
    // Gathers the fields into one list so that a single comparison covers them. A field added to
    // the row has to be added here too, or a change to it goes unnoticed.
    return {row.providerID(),
            row.modelID(),
            QVariant::fromValue(row.lastModelByProvider()),
            row.autocompleteEnabled(),
            row.maxTokens(),
            row.temperature(),
            row.debounceMS(),
            row.contextLevelRaw()};
}

} // namespace

class QueryModeActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Covers the four combinations of the two switches; each switch decides its own half of the
    // text.
    void textNamesBothSwitches_data()
    {
        QTest::addColumn<bool>("autoRun");
        QTest::addColumn<bool>("readResults");
        QTest::addColumn<QString>("text");
        QTest::newRow("approval, no read")
            << false << false << QStringLiteral("Approval · no read");
        QTest::newRow("approval, reads") << false << true << QStringLiteral("Approval · AI reads");
        QTest::newRow("auto, no read") << true << false << QStringLiteral("Auto-run · no read");
        QTest::newRow("auto, reads") << true << true << QStringLiteral("Auto-run · AI reads");
    }

    void textNamesBothSwitches()
    {
        QFETCH(bool, autoRun);
        QFETCH(bool, readResults);
        QFETCH(QString, text);
        QCOMPARE(queryModeText(autoRun, readResults), text);
        // A space, U+00B7, a space: four bytes of UTF-8 between the words.
        QCOMPARE(queryModeText(autoRun, readResults).toUtf8().count(" \xC2\xB7 "), 1);
    }

    void firstChangeMakesOneRowWithDefaults()
    {
        SettingsStoreFile store;
        const WorkspaceStatePtr workspace = idleWorkspace();
        QueryModeActions actions(workspace, &store.context());
        // Syncing with an empty store leaves both switches off and, as the row count shows, does
        // not create a row.
        actions.syncFromSettings();
        QVERIFY(!workspace->aiAutoRun());
        QVERIFY(!workspace->aiReadResults());
        QCOMPARE(store.stored().rows, 0);

        actions.setAutoRun(true);
        QVERIFY(workspace->aiAutoRun());
        QVERIFY(!store.context().hasChanges());
        // Reopening before the checks makes them read what reached the store and not objects still
        // held in memory. The actions object was given the earlier context and is not used again
        // after this.
        store.reopen();
        QCOMPARE(store.context().count<LLMSettings>(), 1);
        const LLMSettings *row = AssistantSettings::current(store.context());
        QVERIFY(row->aiAutoRun());
        QVERIFY(!row->aiReadResults());
        // The new row is compared with a default-constructed one, so saving one switch must not
        // bring in other values.
        QCOMPARE(otherFields(*row), otherFields(LLMSettings()));
    }

    void everyChoiceIsSavedEvenWhenInForce()
    {
        SettingsStoreFile store;
        const WorkspaceStatePtr workspace = idleWorkspace();
        QueryModeActions actions(workspace, &store.context());
        // Each switch is turned on and off again, since a setter that saved only one direction
        // would pass a simpler test.
        actions.setReadResults(true);
        QVERIFY(workspace->aiReadResults());
        QVERIFY(store.stored().readResults);
        actions.setReadResults(false);
        QVERIFY(!workspace->aiReadResults());
        QVERIFY(!store.stored().readResults);
        actions.setAutoRun(true);
        actions.setAutoRun(false);
        QVERIFY(!store.stored().autoRun);

        // The option in force chosen again: the same value, one row, nothing left unsaved.
        actions.setAutoRun(false);
        actions.setReadResults(false);
        const StoredSwitches stored = store.stored();
        QCOMPARE(stored.rows, 1);
        QVERIFY(!stored.autoRun);
        QVERIFY(!stored.readResults);
        QVERIFY(!store.context().hasChanges());
    }

    void askingToReadWritesNothing()
    {
        SettingsStoreFile store;
        const WorkspaceStatePtr workspace = idleWorkspace();
        QueryModeActions actions(workspace, &store.context());
        // The request returns true while reading is off and changes nothing, leaving it to the
        // caller to follow with setReadResults(true). Once reading is on, it returns false.
        QVERIFY(actions.requestReading());
        QVERIFY(!workspace->aiReadResults());
        QVERIFY(!store.context().hasChanges());
        QCOMPARE(store.stored().rows, 0);

        actions.setReadResults(true);
        QVERIFY(!actions.requestReading());
        QVERIFY(workspace->aiReadResults());
    }

    // Two workspaces share one store. A choice made in the first does not reach the second until
    // that one syncs, so open workspaces can differ for a while.
    void workspacesTakeStoredValuesOnlyWhenSynced()
    {
        SettingsStoreFile store;
        const WorkspaceStatePtr first = idleWorkspace();
        const WorkspaceStatePtr second = idleWorkspace();
        QueryModeActions firstActions(first, &store.context());
        QueryModeActions secondActions(second, &store.context());
        firstActions.setReadResults(true);
        firstActions.setAutoRun(true);
        QVERIFY(!second->aiReadResults());
        QVERIFY(!second->aiAutoRun());

        secondActions.syncFromSettings();
        QVERIFY(second->aiReadResults());
        QVERIFY(second->aiAutoRun());

        // A workspace opened after a restart takes the stored values as well.
        store.reopen();
        const WorkspaceStatePtr later = idleWorkspace();
        // A temporary is enough, because syncing writes into the workspace, which outlives it.
        QueryModeActions(later, &store.context()).syncFromSettings();
        QVERIFY(later->aiReadResults());
        QVERIFY(later->aiAutoRun());
        QVERIFY(!store.context().hasChanges());
    }

    void refusedSaveKeepsTheChangeAndLogs()
    {
        SettingsStoreFile store;
        const WorkspaceStatePtr workspace = idleWorkspace();
        QueryModeActions actions(workspace, &store.context());
        store.refuseWrites();
        // The expected warning has to be announced before the call that logs it. QTest fails the
        // test if the message does not come, so this line also proves that the failure is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("query mode"));
        actions.setAutoRun(true);
        QVERIFY(workspace->aiAutoRun());
        QVERIFY(store.context().hasChanges());
        // After the refused save the context already holds a row with the new value, while the
        // store still counts none.
        QVERIFY(AssistantSettings::current(store.context())->aiAutoRun());
        QCOMPARE(store.stored().rows, 0);

        // The next save that goes through carries the earlier change with it.
        store.allowWrites();
        // Only the read switch is set here, yet both are expected in the one saved row: the
        // auto-run change was still pending in the context.
        actions.setReadResults(true);
        const StoredSwitches stored = store.stored();
        QCOMPARE(stored.rows, 1);
        QVERIFY(stored.autoRun);
        QVERIFY(stored.readResults);
    }

    void withoutStoreOnlyTheWorkspaceChanges()
    {
        const WorkspaceStatePtr workspace = idleWorkspace();
        QueryModeActions actions(workspace, nullptr);
        actions.setAutoRun(true);
        actions.setReadResults(true);
        // Without a store there is nothing to copy, so syncing must leave the two switches as just
        // set and not reset them.
        actions.syncFromSettings();
        QVERIFY(workspace->aiAutoRun());
        QVERIFY(workspace->aiReadResults());
    }
};

// The generated moc code has to follow the class it describes, hence the include at the end.
VANTOREL_TEST_MAIN(QueryModeActionsTest)
#include "tst_query_mode_actions.moc"
