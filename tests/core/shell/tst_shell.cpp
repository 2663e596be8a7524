/*
 * Tests what surrounds the application's main work: the shortcut sheet, window size limits,
 * start-up, the launch task and the storage probe. These are called as functions and value types,
 * so no real window is needed. init gives each test function its own defaults file, so a shortcut
 * or channel set in one does not reach another. Stores and probed folders lie in temporary
 * directories made by the test, but start-up also clears spool folders that are shared by the
 * process. The helpers at the top flatten the catalogue into string lists for comparison.
 */
#include "fixtures/TestSupport.h"

#include "core/app/AppStartup.h"
#include "core/app/AppUpdater.h"
#include "core/app/DailyUsageReporter.h"
#include "core/app/RootViewLayout.h"
#include "core/app/ShortcutCatalogue.h"
#include "core/app/UsageCounters.h"
#include "core/app/WindowSizing.h"
#include "core/database/ResultSpool.h"
#include "core/database/SpilledResultWriter.h"
#include "core/platform/UserDefaults.h"
#include "core/store/StorageProbe.h"
#include "core/store/StoreLocator.h"
#include "core/store/StoreStatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

using namespace vantorel;

Q_DECLARE_METATYPE(WindowLimits)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

QStringList titles(const QList<ShortcutSection> &sections)
{
    QStringList names;
    for (const ShortcutSection &section : sections)
        names.append(section.title);
    return names;
}

QStringList labels(const QList<ShortcutSection> &sections)
{
    QStringList names;
    for (const ShortcutSection &section : sections)
        for (const ShortcutItem &item : section.items)
            names.append(item.label);
    return names;
}

// Gives the keys of the first item with this label. An unknown label gives an empty list, so a
// renamed item fails the comparison with its expected keys.
QStringList capsOf(const QList<ShortcutSection> &sections, const QString &label)
{
    for (const ShortcutSection &section : sections)
        for (const ShortcutItem &item : section.items)
            if (item.label == label)
                return item.keys;
    return {};
}

// Only the root of the default locator is replaced, so the store keeps its usual place below it
// but lands in the test's own folder.
StoreLocator locatorIn(const QString &root)
{
    StoreLocator locator = StoreLocator::defaultLocator();
    locator.root = root;
    return locator;
}

// The parent folders are made first, because QFile does not create them. A failed QVERIFY here
// marks the test as failed but returns only from this helper. The text is no valid store, which
// startupRecoversADamagedStore relies on.
void makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("left over");
}

} // namespace

class ShellTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;

private Q_SLOTS:
    void init()
    {
        // m_dir lasts for the whole run, so the file is named after the test function, for example
        // defaults-heightCapHoldsAndRestores.ini. Rows of one data-driven test share the name and
        // so the file; such a test should not count on fresh defaults in each row.
        m_defaults = std::make_unique<UserDefaults>(
            m_dir.filePath(QStringLiteral("defaults-%1.ini").arg(QTest::currentTestFunction())));
    }

    void catalogueHasItsSectionsAndDefaults()
    {
        const QList<ShortcutSection> catalogue = shortcutCatalogue(*m_defaults);
        QCOMPARE(titles(catalogue),
                 (QStringList {"Tabs", "Global", "SQL Editor", "Chat / Assistant", "Results Grid",
                               "Row Inspector", "Connections"}));
        // The count guards against items lost or added by accident; the number of distinct
        // identities below has to be the same 30, or two items share one.
        QCOMPARE(shortcutItemCount(catalogue), 30);
        QCOMPARE(capsOf(catalogue, "Toggle Explorer"), (QStringList {"Ctrl", "P"}));
        QCOMPARE(capsOf(catalogue, "Refresh schema"), (QStringList {"Ctrl", "R"}));
        QCOMPARE(capsOf(catalogue, "Toggle chat"), (QStringList {"Ctrl", "I"}));
        QCOMPARE(capsOf(catalogue, "Toggle filters"), (QStringList {"Ctrl", "F"}));
        QCOMPARE(capsOf(catalogue, "Saved queries…"), (QStringList {"Ctrl", "Shift", "S"}));
        QCOMPARE(capsOf(catalogue, "Switch to tab 1–8"), (QStringList {"Ctrl", "1–8"}));
        QCOMPARE(capsOf(catalogue, "Trigger autocomplete"), (QStringList {"Ctrl", "Space"}));
        // The composer's mode keys and the tab neighbours as they are bound here.
        QCOMPARE(capsOf(catalogue, "Switch to Ask mode"), (QStringList {"Alt", "Left"}));
        QCOMPARE(capsOf(catalogue, "Switch to Agent mode"), (QStringList {"Alt", "Right"}));
        QCOMPARE(capsOf(catalogue, "Next tab"), (QStringList {"Ctrl", "PgDown"}));
        QCOMPARE(catalogue.constLast().items.constFirst().label, QStringLiteral("New connection"));
        // Identities are unique, so the sheet can key its rows by them.
        QSet<QString> identities;
        for (const ShortcutSection &section : catalogue)
            for (const ShortcutItem &item : section.items)
                identities.insert(item.identity());
        QCOMPARE(identities.size(), 30);
    }

    void catalogueFollowsReassignedShortcuts()
    {
        // Stored shortcuts use other names for the modifiers: cmd is shown as Ctrl and opt as Alt,
        // so "cmd+opt+r" gives Ctrl, Alt, R.
        m_defaults->setValue("shortcut.refresh", "cmd+opt+r");
        // This value holds no key at all, so the item keeps its default, Ctrl and I.
        m_defaults->setValue("shortcut.toggleChat", "  +++ ");
        const QList<ShortcutSection> catalogue = shortcutCatalogue(*m_defaults);
        QCOMPARE(capsOf(catalogue, "Refresh schema"), (QStringList {"Ctrl", "Alt", "R"}));
        QCOMPARE(capsOf(catalogue, "Toggle chat"), (QStringList {"Ctrl", "I"}));
        QCOMPARE(capsOf(catalogue, "Save query"), (QStringList {"Ctrl", "S"}));
    }

    void filterKeepsMatchingItems_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("items");
        // Qt Test calls the data function before init, when m_defaults may be null or belong to
        // the test before, so the catalogue is asked for without it.
        const QStringList all = titles(shortcutCatalogue());
        // For an empty or blank search the items column is not used; the test compares the whole
        // catalogue instead.
        QTest::newRow("empty") << "" << all << QStringList();
        QTest::newRow("blanks") << "   \n" << all << QStringList();
        // The search is trimmed and ignores case: "  TAB " finds the labels that contain "tab".
        QTest::newRow("tab in upper case")
            << "  TAB " << QStringList {"Tabs"}
            << QStringList {"Switch to tab 1–8", "Switch to the last tab", "Next tab",
                            "Previous tab"};
        // "Cancel staging" does not contain "esc"; the match comes from the item's keys.
        QTest::newRow("esc through its cap")
            << "esc" << QStringList {"Results Grid"} << QStringList {"Cancel staging"};
        QTest::newRow("space through its cap")
            << "ctrl space" << QStringList {"SQL Editor"} << QStringList {"Trigger autocomplete"};
        // The keys of an item are searched as one text with spaces between them, so "ctrl return"
        // spans two keys.
        QTest::newRow("caps joined by spaces")
            << "ctrl return" << QStringList {"SQL Editor", "Chat / Assistant", "Results Grid"}
            << QStringList {"Run statement at caret", "Run SQL (SQL mode)", "Apply filter"};
        QTest::newRow("save") << "save" << QStringList {"Global", "SQL Editor", "Row Inspector"}
                              << QStringList {"Saved queries…", "Save query", "Save row edits"};
        // A section of this name exists, but its title does not count, and a section left without
        // items is dropped from the result.
        QTest::newRow("section titles are not searched")
            << "row inspector" << QStringList() << QStringList();
        QTest::newRow("nothing") << "zzz" << QStringList() << QStringList();
    }

    void filterKeepsMatchingItems()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, sections);
        QFETCH(QStringList, items);
        const QList<ShortcutSection> catalogue = shortcutCatalogue(*m_defaults);
        const QList<ShortcutSection> found = filterShortcutSections(catalogue, search);
        QCOMPARE(titles(found), sections);
        // A blank search has to give back the catalogue unchanged, in sections and items alike.
        if (search.trimmed().isEmpty())
            QCOMPARE(found, catalogue);
        else
            QCOMPARE(labels(found), items);
    }

    void columnsBalanceByHeight()
    {
        const auto [left, right] = splitShortcutColumns(shortcutCatalogue(*m_defaults));
        // "New connection" stands with the connections screen's keys, where Ctrl+N works.
        QCOMPARE(titles(left),
                 (QStringList {"Tabs", "SQL Editor", "Row Inspector", "Connections"}));
        QCOMPARE(titles(right), (QStringList {"Global", "Chat / Assistant", "Results Grid"}));
        // A column's height is counted as its items plus one line for each section title. The 30
        // items and 7 titles make 37 lines, split here into 19 and 18. Within each column the
        // sections keep the order of the catalogue.
        QCOMPARE(shortcutItemCount(left) + int(left.size()), 19);
        QCOMPARE(shortcutItemCount(right) + int(right.size()), 18);

        // The search leaves three sections of one item each, so each counts 2. Global stands left,
        // SQL Editor right, and at 2 to 2 Row Inspector goes left again.
        const auto [saveLeft, saveRight]
            = splitShortcutColumns(filterShortcutSections(shortcutCatalogue(*m_defaults), "save"));
        QCOMPARE(titles(saveLeft), (QStringList {"Global", "Row Inspector"}));
        QCOMPARE(titles(saveRight), (QStringList {"SQL Editor"}));
        QVERIFY(splitShortcutColumns({}).first.isEmpty());
    }

    void heightCapHoldsAndRestores()
    {
        // The window is 820 high with a minimum of 400 by 300. The cap of 520 shortens it and
        // becomes its maximum height. The minimum height of 300 is below the cap and stays, and
        // the minimum width rises to 960, which the width of 1280 already meets.
        WindowLimits window {QRect(100, 50, 1280, 820), QSize(400, 300)};
        WindowSizing sizing;
        sizing.cappedHeight = 520;
        sizing.minWidth = 960;
        sizing.apply(window);
        QCOMPARE(window.frame, QRect(100, 50, 1280, 520)); // top edge stays
        QCOMPARE(window.maximum.height(), 520);
        QCOMPARE(window.minimum, QSize(960, 300));

        // A later drag lower is set back at the next apply; the recorded height stays the first.
        window.frame.setHeight(400);
        sizing.apply(window);
        QCOMPARE(window.frame.height(), 520);
        // The height recorded is the one before the first apply, not the 400 from the drag, so
        // lifting the cap leads back to 820.
        QCOMPARE(sizing.restoreHeight(), 820);

        // Lifting the caps: the earlier height and minimums come back.
        sizing.cappedHeight.reset();
        sizing.minWidth.reset();
        sizing.apply(window);
        QCOMPARE(window.frame, QRect(100, 50, 1280, 820));
        QCOMPARE(window.minimum, QSize(400, 300));
        QCOMPARE(window.maximum, QSize(WindowLimits::kNoLimit, WindowLimits::kNoLimit));
        // The recorded values are cleared once used, so a later cap records the window as it is
        // then.
        QVERIFY(!sizing.restoreHeight() && !sizing.restoreMinHeight() && !sizing.restoreMinWidth());
    }

    void shorterWindowKeepsCappedHeight()
    {
        // At 450 the window is lower than the cap, and its minimum of 600 is above it. Both end at
        // 520, so the capped height acts as a fixed height and not only as an upper limit.
        WindowLimits window {QRect(0, 0, 1000, 450), QSize(0, 600)};
        WindowSizing sizing;
        sizing.cappedHeight = 520;
        sizing.apply(window);
        QCOMPARE(window.minimum.height(), 520); // lowered to the cap
        QCOMPARE(window.frame.height(), 520);
        sizing.cappedHeight.reset();
        sizing.apply(window);
        // There was no taller height to go back to, so the window stays at 520 and does not shrink
        // to 450; the minimum does return to 600.
        QCOMPARE(window.frame.height(), 520);
        QCOMPARE(window.minimum.height(), 600);
    }

    void minimumWidthWidensAndRestores()
    {
        WindowLimits window {QRect(30, 40, 800, 700), QSize(500, 0)};
        WindowSizing sizing;
        sizing.minWidth = 960;
        sizing.apply(window);
        QCOMPARE(window.frame, QRect(30, 40, 960, 700)); // left edge stays
        QCOMPARE(window.minimum.width(), 960);
        sizing.minWidth.reset();
        sizing.apply(window);
        QCOMPARE(window.minimum.width(), 500);
        // Widening is not undone: the minimum goes back to 500, but the window keeps the 960 it
        // was given.
        QCOMPARE(window.frame.width(), 960);
    }

    void widthCapHoldsAndRestores()
    {
        WindowLimits window {QRect(0, 0, 1200, 700), QSize(900, 0)};
        WindowSizing sizing;
        sizing.cappedWidth = 700;
        sizing.apply(window);
        QCOMPARE(window.frame.width(), 700);
        // The old minimum of 900 would contradict a maximum of 700, so it is lowered with the cap.
        // Minimum and maximum are then equal and the width is fixed until the cap is lifted.
        QCOMPARE(window.minimum.width(), 700);
        QCOMPARE(window.maximum.width(), 700);
        sizing.cappedWidth.reset();
        sizing.apply(window);
        // Unlike a raised minimum, a width cap is undone in the frame too, from 700 back to 1200.
        QCOMPARE(window.frame.width(), 1200);
        QCOMPARE(window.minimum.width(), 900);
        QCOMPARE(window.maximum.width(), WindowLimits::kNoLimit);
    }

    void guardRaisesDraggedSizes_data()
    {
        QTest::addColumn<QSize>("proposed");
        QTest::addColumn<QSize>("result");
        // Width and height are raised separately against 1240 by 600: 1000 by 500 grows in both,
        // while 1300 by 500 in the next row grows only in height.
        QTest::newRow("both small") << QSize(1000, 500) << QSize(1240, 600);
        QTest::newRow("wide enough") << QSize(1300, 500) << QSize(1300, 600);
        QTest::newRow("large") << QSize(1500, 900) << QSize(1500, 900);
    }

    void guardRaisesDraggedSizes()
    {
        QFETCH(QSize, proposed);
        QFETCH(QSize, result);
        QCOMPARE(guardedSize(proposed, QSize(1240, 600)), result);
        // Without a minimum the proposed size passes unchanged.
        QCOMPARE(guardedSize(proposed, std::nullopt), proposed);
        // The larger value wins in each direction: 960 over 832 and 600 over 0.
        QCOMPARE(effectiveMinimumSize(QSize(960, 0), QSize(832, 600)), QSize(960, 600));
    }

    void rootViewSizesFollowWhatIsShown()
    {
        using namespace RootViewLayout;
        QCOMPARE(workspaceMinWidth(false, true, 3), std::nullopt);
        // The four calls show when the wide minimum applies: 1240 comes with both flags set and a
        // count of 1. A count of 0 or a false second flag gives 832, and a false first flag gives
        // no minimum at all.
        QCOMPARE(workspaceMinWidth(true, true, 1), std::optional(1240));
        QCOMPARE(workspaceMinWidth(true, true, 0), std::optional(832));
        QCOMPARE(workspaceMinWidth(true, false, 4), std::optional(832));
        QCOMPARE(workspaceMinSize(1240), std::optional(QSize(1240, 600)));
        // With false the welcome values are 520 and 960. With true both are gone, and only a width
        // passed in, such as 832, remains as the minimum.
        QCOMPARE(welcomeCaps(false, std::nullopt), (WelcomeCaps {520, std::nullopt, 960}));
        QCOMPARE(welcomeCaps(true, std::nullopt), (WelcomeCaps {}));
        QCOMPARE(welcomeCaps(true, 832), (WelcomeCaps {std::nullopt, std::nullopt, 832}));
        QCOMPARE(activeThemeID(std::nullopt), QStringLiteral("default"));
        QCOMPARE(activeThemeID(QStringLiteral("ocean")), QStringLiteral("ocean"));
    }

    void startupCreatesTheStoreAndClearsCaches()
    {
        // Both files lie in the folders the application itself would use in this process, as
        // start-up takes no other place for them. They are made before the run so that there is
        // something to clear.
        const QString spoolFile = QDir(ResultSpool::shared().root()).filePath("group/tab.plist");
        const QString rowsFile = QDir(SpilledResultWriter::spoolDirectory()).filePath("x.rows");
        makeFile(spoolFile);
        makeFile(rowsFile);

        QTemporaryDir root;
        StoreStatus status;
        const StoreLocator locator = locatorIn(root.path());
        const auto container = AppStartup::run(locator, status);
        QVERIFY(container);
        QCOMPARE(status.health().kind(), StoreHealth::Case::ok);
        QCOMPARE(status.url(), std::optional(locator.storeURL()));
        QVERIFY(QFile::exists(locator.storeURL()));
        // The whole folders have to be gone, not just the files in them.
        QVERIFY(!QFileInfo::exists(ResultSpool::shared().root()));
        QVERIFY(!QFileInfo::exists(SpilledResultWriter::spoolDirectory()));

        // With nothing left to delete, start-up still goes through.
        StoreStatus again;
        // The second run meets an existing store and absent spool folders; neither may count as a
        // problem.
        QVERIFY(AppStartup::run(locator, again));
        QCOMPARE(again.health().kind(), StoreHealth::Case::ok);
    }

    void startupRecoversADamagedStore()
    {
        QTemporaryDir root;
        const StoreLocator locator = locatorIn(root.path());
        // The file stands where the store belongs but holds plain text. Start-up must still return
        // a container and report the recovery, and the new store takes the same path.
        makeFile(locator.storeURL());
        StoreStatus status;
        QVERIFY(AppStartup::run(locator, status));
        QCOMPARE(status.health().kind(), StoreHealth::Case::recoveredFromCorruption);
        QVERIFY(status.health().needsAttention());
        QCOMPARE(status.url(), std::optional(locator.storeURL()));
    }

    void launchTaskSetsTheChannelEachTime()
    {
        AppUpdaterOptions options;
        // Neither the updater nor the reporter gets an address, so the test does not depend on a
        // network.
        options.feedUrl = QUrl(); // no feed: checks do nothing
        AppUpdater updater(options);
        UsageCounters counters(*m_defaults);
        DailyUsageReporterOptions reporterOptions;
        reporterOptions.baseAddress.clear();
        DailyUsageReporter reporter(counters, *m_defaults, reporterOptions);

        QCOMPARE(AppStartup::updateChannel(*m_defaults), QStringLiteral("stable"));
        // The same updater and reporter are launched twice. The second call has to read the
        // channel anew and switch from stable to beta, and it must leave the reporter started.
        AppStartup::launchTask(updater, *m_defaults, reporter);
        QCOMPARE(updater.params().channel(), QStringLiteral("stable"));
        QVERIFY(reporter.isStarted());

        m_defaults->setValue("updates.beta", true);
        AppStartup::launchTask(updater, *m_defaults, reporter);
        QCOMPARE(updater.params().channel(), QStringLiteral("beta"));
        QVERIFY(reporter.isStarted());
        // A stored false means the same as no value: stable.
        m_defaults->setValue("updates.beta", false);
        QCOMPARE(AppStartup::updateChannel(*m_defaults), QStringLiteral("stable"));
    }

    void probeReportsWhetherTheFolderIsWritable()
    {
        QCOMPARE(StorageProbe::checkNow(std::nullopt),
                 QStringLiteral("✗ No file on disk — the app is running in memory and nothing "
                                "is saved."));

        QTemporaryDir root;
        const QString store = root.filePath("Vantorel/Vantorel.store");
        // Only the folder is made, not the store file, since the probe tests the folder and needs
        // no store in it.
        QDir().mkpath(root.filePath("Vantorel"));
        const QString folder = root.filePath("Vantorel");
        QCOMPARE(StorageProbe::checkNow(store),
                 QStringLiteral("✓ ") + folder + QStringLiteral(" is writable."));
        // The probe writes a file of its own to find out, and has to remove it again.
        QVERIFY(!QFile::exists(QDir(folder).filePath(StorageProbe::probeFileName)));

        // A folder that is gone cannot take the probe either.
        const QString gone = root.filePath("gone");
        const QString goneAnswer = StorageProbe::checkNow(QDir(gone).filePath("Vantorel.store"));
        QVERIFY2(goneAnswer.startsWith(QStringLiteral("✗ Can't write to ") + gone
                                       + QStringLiteral(" — ")),
                 qPrintable(goneAnswer));

        // Permissions do not stop root from writing, so the read-only case below cannot be tested
        // then.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        const QString answer = StorageProbe::checkNow(store);
        // The write permission comes back before the checks, because a failed one returns at once
        // and would leave the folder read-only.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(
            answer.startsWith(QStringLiteral("✗ Can't write to ") + folder + QStringLiteral(" — ")),
            qPrintable(answer));
        // Text has to follow the dash: the answer must give a reason, not just the folder.
        QVERIFY(answer.size() > (QStringLiteral("✗ Can't write to ") + folder + " — ").size());
    }

    void revealSelectsTheFileOrOpensTheFolder()
    {
        QTemporaryDir root;
        const QString folder = root.filePath("Vantorel");
        const QString store = QDir(folder).filePath("Vantorel.store");
        using Target = StorageProbe::RevealTarget;
        // The folder does not exist yet in the first two checks; revealTarget names it all the
        // same. The flag turns true only once the store file is there to be selected.
        QCOMPARE(StorageProbe::revealTarget(std::nullopt, folder), (Target {folder, false}));
        QCOMPARE(StorageProbe::revealTarget(store, folder), (Target {folder, false}));
        makeFile(store);
        QCOMPARE(StorageProbe::revealTarget(store, folder), (Target {store, true}));
    }
};

VANTOREL_TEST_MAIN(ShellTest)
#include "tst_shell.moc"
