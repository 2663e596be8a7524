#include "fixtures/MessageBoxButtons.h"
#include "fixtures/TestSupport.h"
#include "ui/kit/KitConfirmation.h"
#include "ui/kit/KitSheetParts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;

namespace {

using test::buttonTitled;

const KitQuestion kWrite {QStringLiteral("Run it?"), QStringLiteral("It <b>may</b> write."),
                          QStringLiteral("Run anyway"), true};

} // namespace

// The shared yes-or-Cancel question and the sheet list, with the real widgets on screen.
class TestUiKitQuestions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyWayOutButTheYesIsCancel_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("yes button") << QStringLiteral("yes") << true;
        QTest::newRow("cancel button") << QStringLiteral("cancel") << false;
        QTest::newRow("escape") << QStringLiteral("escape") << false;
        QTest::newRow("return") << QStringLiteral("return") << false;
        QTest::newRow("window closed") << QStringLiteral("close") << false;
    }
    void everyWayOutButTheYesIsCancel()
    {
        QFETCH(QString, way);
        QFETCH(bool, confirmed);
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<bool> answers;
        QPointer<QMessageBox> box
            = kitAskToConfirm(&window, kWrite, [&](bool yes) { answers.append(yes); });
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QAbstractButton *yes = buttonTitled(*box, QStringLiteral("Run anyway"));
        QAbstractButton *cancel = buttonTitled(*box, QStringLiteral("Cancel"));
        QVERIFY(yes && cancel);
        QCOMPARE(box->buttonRole(yes), QMessageBox::DestructiveRole);
        QCOMPARE(box->defaultButton(), cancel);
        if (way == QLatin1String("yes"))
            QTest::mouseClick(yes, Qt::LeftButton);
        else if (way == QLatin1String("cancel"))
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (way == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (way == QLatin1String("return"))
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->close();
        QTRY_VERIFY_WITH_TIMEOUT(!box, 15000);
        QCOMPARE(answers, QList<bool> {confirmed});
    }

    void aQuestionThatChangesNothingIsPlain()
    {
        QWidget window;
        bool heard = false;
        QPointer<QMessageBox> box = kitAskToConfirm(
            &window,
            {QStringLiteral("Read?"), QStringLiteral("Rows are sent."), QStringLiteral("Enable")},
            [&](bool) { heard = true; });
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->buttonRole(buttonTitled(*box, QStringLiteral("Enable"))),
                 QMessageBox::AcceptRole);
        box->done(QDialog::Rejected);
        QTRY_VERIFY_WITH_TIMEOUT(!box, 15000);
        QVERIFY(heard);
    }

    void aBoxWithoutParentStillAnswers()
    {
        QList<bool> answers;
        QPointer<QMessageBox> box
            = kitAskToConfirm(nullptr, kWrite, [&](bool yes) { answers.append(yes); });
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::mouseClick(buttonTitled(*box, QStringLiteral("Run anyway")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!box, 15000);
        QCOMPARE(answers, QList<bool> {true});
    }

    // The box goes with its parent, and nobody is told.
    void aParentGoneHearsNothing()
    {
        auto window = std::make_unique<QWidget>();
        bool heard = false;
        QPointer<QMessageBox> box
            = kitAskToConfirm(window.get(), kWrite, [&](bool) { heard = true; });
        window.reset();
        QVERIFY(!box);
        QVERIFY(!heard);
    }

    void deleteAsksByNameAndOnlyItsButtonDeletes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("deletes");
        QTest::newRow("delete") << QStringLiteral("Delete") << 1;
        QTest::newRow("cancel") << QStringLiteral("Cancel") << 0;
        QTest::newRow("return") << QString() << 0;
    }
    void deleteAsksByNameAndOnlyItsButtonDeletes()
    {
        QFETCH(QString, button);
        QFETCH(int, deletes);
        QWidget window;
        window.show();
        int deleted = 0;
        QPointer<QMessageBox> box
            = kitAskToDelete(&window, QStringLiteral("<i>Ops</i>"),
                             QStringLiteral("This cannot be undone."), [&] { ++deleted; });
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->text(), QStringLiteral("Delete \"<i>Ops</i>\"?"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->defaultButton(), buttonTitled(*box, QStringLiteral("Cancel")));
        if (button.isEmpty())
            QTest::keyClick(box, Qt::Key_Return);
        else
            QTest::mouseClick(buttonTitled(*box, button), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!box, 15000);
        QCOMPARE(deleted, deletes);
    }

    void aSearchedListSaysWhyItIsEmpty_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("title");
        QTest::newRow("rows shown") << 2 << 5 << false << QString();
        QTest::newRow("none at all") << 0 << 0 << true << QStringLiteral("Nothing yet");
        QTest::newRow("none matched") << 0 << 5 << true << QStringLiteral("No matches");
    }
    void aSearchedListSaysWhyItIsEmpty()
    {
        QFETCH(int, shown);
        QFETCH(int, total);
        QFETCH(bool, empty);
        QFETCH(QString, title);
        KitSheetList list(QStringLiteral("bookmark"), 200, nullptr);
        list.showSearched(shown, total, QStringLiteral("Nothing yet"), QStringLiteral("Save one."));
        QCOMPARE(list.showsEmptyState(), empty);
        if (empty)
            QCOMPARE(list.emptyState()->title(), title);
    }

    // Fit::toRows keeps the card to its limit in a taller list; Fit::fill lets it grow.
    void aCardFitsItsListOrItsRows_data()
    {
        QTest::addColumn<bool>("toRows");
        QTest::newRow("fill") << false;
        QTest::newRow("to rows") << true;
    }
    void aCardFitsItsListOrItsRows()
    {
        QFETCH(bool, toRows);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *list = new KitSheetList(QStringLiteral("bookmark"), 120, &window,
                                      toRows ? KitSheetList::Fit::toRows : KitSheetList::Fit::fill);
        layout->addWidget(list);
        list->rowsLayout()->addWidget(new QLabel(QStringLiteral("row"), list->rows()));
        list->showRows(true);
        window.resize(300, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *scroll = list->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QWidget *card = scroll->parentWidget();
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(card->height() <= 120, toRows);
    }
};

VANTOREL_WIDGET_TEST_MAIN(TestUiKitQuestions)
#include "tst_ui_kit_questions.moc"
