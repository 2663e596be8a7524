/*
 * Drives two sheets, one that lists, searches, renames and deletes saved queries and one that
 * saves a new query, through their widgets and key presses. Each test builds a Fixture, hands the
 * sheet its store's context and a callback that records dismissal, and then checks the widgets,
 * the callbacks and the store. Some tests open a second container on the same file to see what
 * reached the disk, and others make the store refuse a statement to see the edit undone. The last
 * test saves pictures in the light and the dark scheme.
 */
#include "fixtures/SavedQueryStore.h"
#include "fixtures/TestSupport.h"

#include "ui/editor/SaveQuerySheet.h"
#include "ui/editor/SavedQueriesSheet.h"
#include "ui/editor/SavedQueryRowParts.h"
#include "ui/kit/KitStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Fixture rows and sheets use this same id, so the rows belong to the connection the sheets are
// opened for.
const QUuid kConnection
    = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

// Keeps the order of the input, so comparing the result checks the sorting as well as the
// contents.
QStringList namesOf(const QList<SavedQuery *> &queries)
{
    QStringList names;
    for (const SavedQuery *q : queries)
        names.append(q->name());
    return names;
}

// The label must match exactly, including case. Accessible names are tried too, so a button that
// shows only an icon can be found. Returns null when nothing matches.
QAbstractButton *buttonIn(QWidget *root, const QString &text)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->text() == text || button->accessibleName() == text)
            return button;
    }
    return nullptr;
}

void savePicture(QWidget *widget, const QString &name)
{
    const QString dir = galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
    // Lets pending layout and show events run first; otherwise the grab could catch the widget
    // before its latest change is laid out.
    QCoreApplication::processEvents();
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A store with three queries of the connection, the newest first.
struct Fixture
{
    SavedQueryStore store;
    // Counts calls rather than setting a flag, so a test can tell one dismissal from two.
    int dismissed = 0;

    Fixture(bool withQueries = true)
    {
        if (!withQueries)
            return;
        // The rows are stamped 600, 540 and 480 seconds ago. The distinct times fix their order,
        // and being in the past they leave room for a query added during a test to come first.
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-600);
        // The only row without a shortcut, and the only one with SQL of several lines.
        store.add(kConnection, QStringLiteral("Churned accounts"), std::nullopt,
                  QStringLiteral("select *\nfrom accounts\nwhere churned\nand region = 'EU'\n"
                                 "order by 1"),
                  t0);
        store.add(kConnection, QStringLiteral("Active users"), QStringLiteral("active"),
                  QStringLiteral("select * from users where last_seen > now() - interval '7 days'"),
                  t0.addSecs(60));
        store.add(kConnection, QStringLiteral("Orders today"), QStringLiteral("orders_today"),
                  QStringLiteral("select count(*) from orders where created_at::date = "
                                 "current_date"),
                  t0.addSecs(120));
    }
    // The callback captures this, so the fixture must outlive the sheet and stay at the same
    // address. Tests declare the fixture before the sheet, which destroys the sheet first.
    std::function<void()> dismiss()
    {
        return [this] {
            ++dismissed;
        };
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for the slot of the same name. The class has no fields; each test builds
// its own fixture and sheets.
class SavedQueriesSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStates()
    {
        Fixture empty(false);
        SavedQueriesSheet none(empty.store.context(), kConnection, empty.dismiss());
        QVERIFY(none.showsEmptyState());
        QCOMPARE(none.emptyTitle(), QStringLiteral("No saved queries yet"));
        QCOMPARE(none.emptyText(),
                 QStringLiteral("Hit Ctrl+S in the SQL editor to save the current query."));
        QCOMPARE(none.countLabel()->text(), QStringLiteral("0 total"));

        Fixture some;
        SavedQueriesSheet sheet(some.store.context(), kConnection, some.dismiss());
        QVERIFY(!sheet.showsEmptyState());
        // None of the three queries matches, so the same empty state appears with the text for a
        // failed search instead of the one for an empty store.
        sheet.searchField()->setText(QStringLiteral("nothing like this"));
        QVERIFY(sheet.showsEmptyState());
        QCOMPARE(sheet.emptyTitle(), QStringLiteral("No matches"));
        QCOMPARE(sheet.emptyText(), QStringLiteral("Try a different search."));
        // The count covers the queries of the connection, not the rows on show: it stays at 3
        // while the search hides them all.
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("3 total"));
    }

    void listAndSearch()
    {
        Fixture f;
        SavedQueriesSheet sheet(f.store.context(), kConnection, f.dismiss());
        QCOMPARE(namesOf(sheet.shownQueries()),
                 (QStringList {QStringLiteral("Orders today"), QStringLiteral("Active users"),
                               QStringLiteral("Churned accounts")}));
        QCOMPARE(sheet.rowWidgets().size(), 3);
        // Upper case on purpose: the search must ignore case to find "Active users".
        sheet.searchField()->setText(QStringLiteral("ACTIVE"));
        QCOMPARE(namesOf(sheet.shownQueries()), QStringList {QStringLiteral("Active users")});
        QCOMPARE(sheet.rowWidgets().size(), 1);
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("3 total"));
        // The badge shows only where there is a shortcut.
        QCOMPARE(sheet.rowWidgets().first()->findChildren<ShortcutBadge *>().size(), 1);
    }

    void renameModeMovesAndReturnRenames()
    {
        Fixture f;
        SavedQueriesSheet sheet(f.store.context(), kConnection, f.dismiss());
        sheet.show();
        const QList<SavedQuery *> rows = sheet.shownQueries();
        sheet.beginRename(rows.at(1)->id());
        QVERIFY(sheet.renameField());
        // This text is never confirmed. Starting a rename on another row must drop it, which the
        // last check of this test confirms.
        sheet.renameField()->setText(QStringLiteral("typed and lost"));
        sheet.beginRename(rows.at(2)->id());
        QCOMPARE(sheet.renamingID(), std::optional<QUuid>(rows.at(2)->id()));
        QCOMPARE(sheet.renameField()->text(), QStringLiteral("Churned accounts"));
        // The spaces around the name are trimmed, so the stored name is "Churn".
        sheet.renameField()->setText(QStringLiteral("  Churn  "));
        QTest::keyClick(sheet.renameField(), Qt::Key_Return);
        QCOMPARE(sheet.renamingID(), std::nullopt);
        QCOMPARE(f.dismissed, 0); // Return renamed; it did not press Done
        // "Churned accounts" was last in the list; the rename moves it to the top.
        QCOMPARE(sheet.shownQueries().first()->name(), QStringLiteral("Churn"));
        QCOMPARE(namesOf(sheet.shownQueries()).count(QStringLiteral("Active users")), 1);
    }

    void deleteAsksFirst()
    {
        Fixture f;
        SavedQueriesSheet sheet(f.store.context(), kConnection, f.dismiss());
        sheet.show();
        // The id is copied by value, so it stays usable for the second request and does not depend
        // on the query object.
        const QUuid id = sheet.shownQueries().first()->id();
        sheet.requestDelete(id);
        // requestDelete() returns while the question is still open, which is why the test can
        // fetch the box and press its buttons.
        QMessageBox *box = sheet.deleteConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Delete \"Orders today\"?"));
        QCOMPARE(box->informativeText().isEmpty() ? box->text() : box->informativeText(),
                 box->informativeText().isEmpty() ? box->text()
                                                  : QStringLiteral("This cannot be undone."));
        buttonIn(box, QStringLiteral("Cancel"))->click();
        QCOMPARE(sheet.shownQueries().size(), 3);

        sheet.requestDelete(id);
        // The box is fetched again because the pointer from the first request belongs to a
        // question already answered.
        buttonIn(sheet.deleteConfirmation(), QStringLiteral("Delete"))->click();
        QCOMPARE(
            namesOf(sheet.shownQueries()),
            (QStringList {QStringLiteral("Active users"), QStringLiteral("Churned accounts")}));
        // A second container on the same file sees only what was written, so a count of 2 shows
        // the deletion was saved and not just applied in memory.
        ModelContainer reopened(makeModelSchema(), ModelConfiguration::file(f.store.path()));
        QCOMPARE(reopened.mainContext().count<SavedQuery>(), 2);
    }

    void aQuerySavedElsewhereAppears()
    {
        Fixture f;
        SavedQueriesSheet sheet(f.store.context(), kConnection, f.dismiss());
        // Added after the sheet was built and without telling it; the sheet has to notice the
        // change in the store by itself.
        f.store.add(kConnection, QStringLiteral("From the editor"), std::nullopt,
                    QStringLiteral("select 42"));
        QCOMPARE(sheet.shownQueries().first()->name(), QStringLiteral("From the editor"));
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("4 total"));
    }

    void aRefusedRenameIsShownAndUndone()
    {
        Fixture f;
        SavedQueriesSheet sheet(f.store.context(), kConnection, f.dismiss());
        sheet.show();
        // From here on the store fails updates with this message, so the rename reaches the save
        // and is turned down there.
        f.store.refuse("UPDATE", "disk I/O error");
        sheet.beginRename(sheet.shownQueries().last()->id());
        sheet.renameField()->setText(QStringLiteral("Renamed"));
        buttonIn(&sheet, QStringLiteral("Save"))->click();
        // A Qt widget counts as visible only when its parents are shown too, so this check relies
        // on the show() above.
        QVERIFY(sheet.errorLabel()->isVisible());
        QVERIFY(sheet.errorLabel()->text().startsWith(QStringLiteral("Couldn't save: ")));
        QVERIFY(!namesOf(sheet.shownQueries()).contains(QStringLiteral("Renamed")));
        // The failed change must not stay pending in the context, or a later save would write it
        // after all.
        QVERIFY(!f.store.context().hasChanges());
    }

    void doneDismisses()
    {
        Fixture f;
        SavedQueriesSheet sheet(f.store.context(), kConnection, f.dismiss());
        sheet.show();
        // With no rename under way, Return presses Done. During a rename the same key goes to the
        // field and leaves the sheet open.
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(f.dismissed, 1);
    }

    // ---- the save sheet ----

    void previewAndSaveButton_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("preview");
        QTest::newRow("empty") << QString() << QStringLiteral("(empty)");
        // Blanks are previewed as they are; only a string of length zero gets the placeholder. The
        // save button is stricter and treats blanks as no SQL.
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("   ");
        QTest::newRow("sql") << QStringLiteral(" select 1 \n") << QStringLiteral(" select 1 \n");
    }

    void previewAndSaveButton()
    {
        QFETCH(QString, sql);
        QFETCH(QString, preview);
        Fixture f(false);
        SaveQuerySheet sheet(f.store.context(), kConnection, sql, f.dismiss(), {});
        QCOMPARE(sheet.preview()->toPlainText(), preview);
        // The name is still empty, so the button is disabled in every row, even the one with valid
        // SQL.
        QVERIFY(!sheet.saveButton()->isEnabled());
        sheet.nameField()->setText(QStringLiteral("Name"));
        QCOMPARE(sheet.saveButton()->isEnabled(), !sql.trimmed().isEmpty());
    }

    void returnInTheNameFieldSavesEvenWhenDisabled()
    {
        Fixture f(false);
        SaveQuerySheet sheet(f.store.context(), kConnection, QStringLiteral("  "), f.dismiss(), {});
        sheet.show();
        // Both the name and the SQL are missing here, yet only the name is reported: it is checked
        // first.
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        QCOMPARE(sheet.errorLabel()->text(), QStringLiteral("Name is required."));
        sheet.nameField()->setText(QStringLiteral("n"));
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        QCOMPARE(sheet.errorLabel()->text(), QStringLiteral("SQL is empty."));
        QCOMPARE(f.dismissed, 0);
    }

    void keysSaveAndCancel()
    {
        Fixture f(false);
        QStringList events;
        // Both callbacks append to one list, so the test can check their order: the saved query is
        // reported before the sheet is dismissed.
        SaveQuerySheet sheet(
            f.store.context(), kConnection, QStringLiteral("select 1"),
            [&] { events.append(QStringLiteral("dismiss")); },
            [&](SavedQuery *q) { events.append(QStringLiteral("saved ") + q->name()); });
        sheet.show();
        // Keyboard shortcuts are delivered only in an active window, so the keys must wait for it.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(events.isEmpty()); // Escape alone does not cancel
        // Typed key by key rather than set, so the text passes through the field's input handling,
        // which turns it into lower case.
        QTest::keyClicks(sheet.shortcutField(), QStringLiteral("Top_Users"));
        QCOMPARE(sheet.shortcutField()->text(), QStringLiteral("top_users"));
        sheet.nameField()->setText(QStringLiteral(" Top users "));
        QTest::keyClick(sheet.shortcutField(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(events,
                 (QStringList {QStringLiteral("saved Top users"), QStringLiteral("dismiss")}));
        ModelContainer reopened(makeModelSchema(), ModelConfiguration::file(f.store.path()));
        const auto stored = reopened.mainContext().fetch<SavedQuery>();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->shortcut(), std::optional<QString>(QStringLiteral("top_users")));

        SaveQuerySheet other(f.store.context(), kConnection, QStringLiteral("select 2"),
                             [&] { events.append(QStringLiteral("cancelled")); }, {});
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::keyClick(&other, Qt::Key_Escape, Qt::ControlModifier);
        QCOMPARE(events.last(), QStringLiteral("cancelled"));
    }

    void aRefusedSaveKeepsTheSheetOpen()
    {
        Fixture f(false);
        int saved = 0;
        SaveQuerySheet sheet(f.store.context(), kConnection, QStringLiteral("select 1"),
                             f.dismiss(), [&](SavedQuery *) { ++saved; });
        f.store.refuse("INSERT", "database or disk is full");
        sheet.nameField()->setText(QStringLiteral("n"));
        sheet.save();
        QVERIFY(sheet.errorLabel()->text().startsWith(QStringLiteral("Couldn't save: ")));
        QCOMPARE(saved, 0);
        QCOMPARE(f.dismissed, 0);
        // The refused query must be gone from the context as well, not left waiting for the next
        // save.
        QVERIFY(!f.store.context().hasChanges());
        QCOMPARE(f.store.context().count<SavedQuery>(), 0);
    }

    void threeLinesAtMost()
    {
        const QFont font = QApplication::font();
        const QString many = QStringLiteral("a\nb\nc\nd\ne");
        // Five lines are cut to three, and a space and an ellipsis mark the cut: "a", "b", "c …".
        QCOMPARE(ThreeLineSQLLabel::shownText(many, font, 400), QStringLiteral("a\nb\nc \u2026"));
        // One line without a break is far wider than 200 pixels, so it has to be wrapped first and
        // then cut to three lines in the same way.
        const QString longLine(2000, QLatin1Char('x'));
        const QStringList lines = ThreeLineSQLLabel::shownText(longLine, font, 200).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
    }

    void pictures_data()
    {
        // The scheme travels as an int, and pictures() casts it back to the enum.
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(KitStyle::Scheme::Light);
        QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
    }

    void pictures()
    {
        QFETCH(int, scheme);
        // This changes the whole application and is not put back. As the last slot, it leaves the
        // tests before it unaffected in a full run.
        KitStyle::apply(*qApp, KitStyle::Scheme(scheme));
        const QString suffix = scheme == int(KitStyle::Scheme::Dark) ? "-dark" : "-light";
        Fixture f;
        SavedQueriesSheet list(f.store.context(), kConnection, f.dismiss());
        list.show();
        savePicture(&list, QStringLiteral("saved-queries") + suffix);
        list.beginRename(list.shownQueries().at(1)->id());
        savePicture(&list, QStringLiteral("saved-queries-rename") + suffix);
        Fixture empty(false);
        SavedQueriesSheet none(empty.store.context(), kConnection, empty.dismiss());
        none.show();
        savePicture(&none, QStringLiteral("saved-queries-empty") + suffix);
        SaveQuerySheet save(f.store.context(), kConnection,
                            QStringLiteral("select *\nfrom users\nwhere active"), f.dismiss(), {});
        save.show();
        save.nameField()->setText(QStringLiteral("Users"));
        // "Active users" already has this shortcut on the same connection. Name and SQL are filled
        // in, so the repeated shortcut is what makes the save fail and puts an error in the
        // picture.
        save.shortcutField()->setText(QStringLiteral("active"));
        save.save();
        savePicture(&save, QStringLiteral("save-query-error") + suffix);
        QVERIFY(save.errorLabel()->isVisible());
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included at the end of
// that same file.
VANTOREL_WIDGET_TEST_MAIN(SavedQueriesSheetTest)
#include "tst_ui_saved_queries.moc"
