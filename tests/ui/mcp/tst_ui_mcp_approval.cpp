#include "fixtures/ApprovalAsking.h"
#include "fixtures/TestSupport.h"

#include "core/mcp/MCPApprovalCenter.h"
#include "core/platform/UserDefaults.h"
#include "ui/app/LauncherWindow.h"
#include "ui/app/RootView.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/mcp/MCPApprovalHost.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace vantorel;
using namespace std::chrono_literals;
using Kind = MCPApprovalCenter::Kind;
using Asking = test::ApprovalAsking;

namespace {

constexpr auto kApproveDelay = 300ms;

// Launcher windows whose root views host a centre of the test's own.
struct Windows
{
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    MCPApprovalCenter center {10s};
    // Launcher windows delete themselves when closed.
    QList<QPointer<LauncherWindow>> windows;

    Windows()
    {
        RootView::setApprovalHostFactory([this](RootView &root) -> QObject * {
            return new MCPApprovalHost(root, center, kApproveDelay);
        });
    }
    ~Windows()
    {
        for (const QPointer<LauncherWindow> &window : std::as_const(windows))
            delete window.data();
        RootView::setApprovalHostFactory({});
    }
    LauncherWindow &open()
    {
        windows.append(new LauncherWindow(nullptr, defaults, nullptr, LauncherWindow::Actions {}));
        LauncherWindow &window = *windows.back();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("window not exposed");
        return window;
    }
    static MCPApprovalSheet *sheetOf(LauncherWindow &window)
    {
        auto *host = qobject_cast<MCPApprovalHost *>(window.rootView()->approvalHost());
        return host ? host->sheet() : nullptr;
    }
};

void savePicture(QWidget *widget, const QString &name)
{
    const QString dir = test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
    QCoreApplication::processEvents();
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QString longDetail()
{
    QStringList lines {QStringLiteral("This permanently removes:")};
    for (int i = 0; i < 40; ++i)
        lines.append(
            QStringLiteral("\u2022 Connection %1  (postgres, db%1.example.internal:5432)").arg(i));
    lines.append(QString());
    lines.append(
        QStringLiteral("Stored passwords, SSH secrets, and saved queries are removed too."));
    return lines.join(u'\n');
}

} // namespace

class TestUiMCPApproval : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyLauncherShowsTheSheetAndOneClickClosesAll_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("label");
        QTest::newRow("create") << Kind::create
                                << QStringLiteral("An MCP client wants to create connections")
                                << QStringLiteral("Approve");
        QTest::newRow("update") << Kind::update
                                << QStringLiteral("An MCP client wants to modify connections")
                                << QStringLiteral("Approve");
        QTest::newRow("delete") << Kind::remove
                                << QStringLiteral("An MCP client wants to delete connections")
                                << QStringLiteral("Delete");
    }
    void everyLauncherShowsTheSheetAndOneClickClosesAll()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, headline);
        QFETCH(QString, label);
        Windows w;
        LauncherWindow &first = w.open();
        LauncherWindow &second = w.open();
        Asking asking(w.center, kind, QStringLiteral("Delete 2 connections"),
                      QStringLiteral("\u2022 one\n\u2022 two"));
        QTRY_VERIFY(Windows::sheetOf(first) && Windows::sheetOf(second));
        for (LauncherWindow *window : {&first, &second}) {
            MCPApprovalSheet *sheet = Windows::sheetOf(*window);
            QTRY_VERIFY(sheet->isVisible());
            QCOMPARE(sheet->parentWidget(), window);
            QCOMPARE(sheet->windowModality(), Qt::WindowModal);
            QCOMPARE(sheet->width(), 460);
            QCOMPARE(sheet->headline()->text(), headline);
            QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Delete 2 connections"));
            QCOMPARE(sheet->detailLabel()->text(), QStringLiteral("\u2022 one\n\u2022 two"));
            QCOMPARE(sheet->approveButton()->text(), label);
            QCOMPARE(sheet->symbol()->color(),
                     MCPApprovalSheet::kindColor(kind, KitColors::isDark(sheet)));
        }
        MCPApprovalSheet *sheet = Windows::sheetOf(second);
        QTRY_VERIFY(sheet->approveButton()->isEnabled());
        QTest::mouseClick(sheet->approveButton(), Qt::LeftButton);
        QTRY_VERIFY(asking.answered());
        QCOMPARE(**asking.answer, true);
        QTRY_VERIFY(!Windows::sheetOf(first) && !Windows::sheetOf(second));
        QVERIFY(!w.center.pending());
    }

    void noKeyApprovesAndEscapeDenies()
    {
        Windows w;
        LauncherWindow &window = w.open();
        Asking asking(w.center, Kind::remove, QStringLiteral("Delete 1 connection"));
        QTRY_VERIFY(Windows::sheetOf(window));
        MCPApprovalSheet *sheet = Windows::sheetOf(window);
        QTRY_VERIFY(sheet->isVisible());
        // Nothing approves by default, and focus starts on Deny.
        QVERIFY(!sheet->approveButton()->isDefault());
        QVERIFY(!sheet->approveButton()->autoDefault());
        QVERIFY(!sheet->denyButton()->autoDefault());
        QCOMPARE(sheet->approveButton()->focusPolicy(), Qt::NoFocus);
        QTRY_VERIFY(sheet->approveButton()->isEnabled());
        QTRY_COMPARE(sheet->focusWidget(), sheet->denyButton());
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(sheet, key);
            QTest::keyClick(sheet->denyButton(), key);
        }
        QTest::keyClick(sheet, Qt::Key_Tab);
        QTest::keyClick(sheet, Qt::Key_Return);
        QTest::qWait(50);
        QVERIFY(!asking.answered());
        QVERIFY(sheet->isVisible());

        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(asking.answered());
        QCOMPARE(**asking.answer, false);
        QTRY_VERIFY(!Windows::sheetOf(window));
    }

    void theApproveButtonIsInertAtFirst()
    {
        Windows w;
        LauncherWindow &window = w.open();
        Asking asking(w.center, Kind::create, QStringLiteral("Create 1 connection"));
        QTRY_VERIFY(Windows::sheetOf(window));
        MCPApprovalSheet *sheet = Windows::sheetOf(window);
        QVERIFY(!sheet->approveButton()->isEnabled());
        QTest::mouseClick(sheet->approveButton(), Qt::LeftButton);
        sheet->approveButton()->click();
        QTest::qWait(50);
        QVERIFY(!asking.answered());
        QTRY_VERIFY(sheet->approveButton()->isEnabled());
        QTest::mouseClick(sheet->approveButton(), Qt::LeftButton);
        QTRY_VERIFY(asking.answered());
        QCOMPARE(**asking.answer, true);
    }

    void closingTheSheetDeniesButClosingAWindowIsNoAnswer()
    {
        Windows w;
        LauncherWindow &first = w.open();
        LauncherWindow &second = w.open();
        Asking asking(w.center, Kind::update, QStringLiteral("Modify 1 connection"));
        QTRY_VERIFY(Windows::sheetOf(first) && Windows::sheetOf(second));
        QPointer<MCPApprovalSheet> firstSheet = Windows::sheetOf(first);
        first.close();
        QTest::qWait(50);
        QVERIFY(!asking.answered());
        QVERIFY(w.center.pending());
        QVERIFY(!firstSheet || !firstSheet->isVisible());
        MCPApprovalSheet *sheet = Windows::sheetOf(second);
        QVERIFY(sheet);
        sheet->close();
        QTRY_VERIFY(asking.answered());
        QCOMPARE(**asking.answer, false);
    }

    void aWindowOpenedWhileARequestWaitsShowsItToo()
    {
        Windows w;
        Asking asking(w.center, Kind::create, QStringLiteral("Create 1 connection"));
        LauncherWindow &window = w.open();
        QTRY_VERIFY(Windows::sheetOf(window));
        QCOMPARE(Windows::sheetOf(window)->request().id, w.center.pending()->id);
        w.center.resolve(false);
        QTRY_VERIFY(!Windows::sheetOf(window));
    }

    void withoutALauncherWindowTheRequestTimesOut()
    {
        MCPApprovalCenter center(300ms);
        center.setBringForward(&MCPApprovalHost::bringForward);
        QVERIFY(!MCPApprovalHost::launcherWindow());
        Asking asking(center, Kind::remove, QStringLiteral("Delete 1 connection"));
        QTRY_VERIFY_WITH_TIMEOUT(asking.answered(), 5000);
        QCOMPARE(**asking.answer, false);
    }

    void aLongDetailScrollsInsideItsBox()
    {
        Windows w;
        LauncherWindow &window = w.open();
        Asking asking(w.center, Kind::remove, QStringLiteral("Delete 40 connections"),
                      longDetail());
        QTRY_VERIFY(Windows::sheetOf(window));
        MCPApprovalSheet *sheet = Windows::sheetOf(window);
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(sheet->detailScroll()->height() <= 260);
        QVERIFY(sheet->detailScroll()->verticalScrollBar()->maximum() > 0);
        QCOMPARE(sheet->width(), 460);
        w.center.resolve(false);
    }

    void pictures_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("name");
        const QString create = QStringLiteral(
            "\u2022 Orders  (postgres)\n    host: db.internal:5432\n    database: orders\n"
            "    username: app\n    password: will be stored in Keychain\n    group: Prod");
        const QString update
            = QStringLiteral("\u2022 Orders  [6E1E1C52]\n    name: Orders \u2192 Orders (EU)\n"
                             "    read_only: true \u2192 false");
        const QString remove = QStringLiteral(
            "This permanently removes:\n\u2022 Orders  (postgres, db.internal:5432)\n\n"
            "Stored passwords, SSH secrets, and saved queries are removed too.");
        QTest::newRow("create") << Kind::create << create << "approval-create";
        QTest::newRow("update") << Kind::update << update << "approval-update";
        QTest::newRow("delete") << Kind::remove << remove << "approval-delete";
        QTest::newRow("long") << Kind::remove << longDetail() << "approval-long";
    }
    void pictures()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, detail);
        QFETCH(QString, name);
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        for (const KitStyle::Scheme scheme : {KitStyle::Scheme::Light, KitStyle::Scheme::Dark}) {
            KitStyle::apply(*app, scheme);
            MCPApprovalCenter::Request request {QUuid::createUuid(), kind, titleOf(kind), detail};
            MCPApprovalSheet sheet(request, {}, {}, 0ms);
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QTRY_VERIFY(sheet.approveButton()->isEnabled());
            savePicture(&sheet, name + (scheme == KitStyle::Scheme::Dark ? "-dark" : "-light"));
        }
        KitStyle::apply(*app, KitStyle::Scheme::Light);
    }

private:
    static QString titleOf(Kind kind)
    {
        return kind == Kind::create ? QStringLiteral("Create 1 connection")
            : kind == Kind::update  ? QStringLiteral("Modify 1 connection")
                                    : QStringLiteral("Delete 1 connection");
    }
};

QTEST_MAIN(TestUiMCPApproval)
#include "tst_ui_mcp_approval.moc"
