/*
 * Drives a model picker widget against local HTTP servers with scripted replies, and checks what
 * it shows, which model it selects and how many list requests it sends. A picker loads through a
 * service built on a settings file, which holds the server address, and on a store that keeps the
 * list. Tests set the names, details and hold flag, then show the picker; the handler reads those
 * fields when a request arrives, so a later change takes effect at the next load. Holding back a
 * list reply lets a test look at the picker mid-load, or let the answer arrive too late.
 */
#include "fixtures/GalleryShots.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/OllamaFixture.h"
#include "fixtures/TestSupport.h"

#include "core/ai/OllamaModelStore.h"
#include "core/ai/OllamaService.h"
#include "core/platform/UserDefaults.h"
#include "ui/ai/OllamaModelPicker.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using namespace vantorel;
using namespace vantorel::test;
using namespace vantorel::test::ollama;

namespace {

// Settings key of the server address: init() points it at the fake server, and the service reads
// it at each load.
const QString kBaseURLKey = QStringLiteral("ollama.baseURL");

// Every text shown by the picker's plain labels, in widget order.
QStringList shownTexts(const QWidget &root)
{
    QStringList texts;
    for (const QLabel *label : root.findChildren<QLabel *>()) {
        // Visibility is judged relative to the root, so a label counts even if the root itself is
        // hidden; labels inside a hidden part are left out.
        if (label->isVisibleTo(&root) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Matches the whole text of one label, so "Tested" is not found inside a longer sentence. Tests
// that need a fragment join shownTexts() and search the result instead.
bool showsText(const QWidget &root, const QString &text)
{
    return shownTexts(root).contains(text);
}

} // namespace

// A fake Ollama server whose model list and details the test sets, and the picker over it.
class UiOllamaPickerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<OllamaModelStore> m_store;
    std::unique_ptr<OllamaService> m_service;
    // Names that the list request answers with, in the server's order.
    QStringList m_names;
    // Detail reply by model name; a name without an entry gets kCompatible, so tests only insert
    // the exceptions.
    QMap<QString, QByteArray> m_details;
    // While true, list requests stay unanswered until respondToHeld(); detail requests are still
    // answered at once.
    bool m_holdTags = false;

    // Counts list requests alone, so the detail requests a load also makes do not disturb the
    // expected numbers.
    qsizetype listRequests(const LocalHttpServer &server) const
    {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [](const HttpRequest &r) { return r.target.endsWith("/api/tags"); });
    }

    // Installs a handler that shares this object's fields, so two servers set up this way give the
    // same answers.
    void serve(LocalHttpServer &server)
    {
        // An empty optional leaves the request held. Whatever is not a list request is answered as
        // a detail request for the model it names.
        server.setHandler([this](const HttpRequest &request) -> std::optional<HttpResponse> {
            if (request.target.endsWith("/api/tags"))
                return m_holdTags ? std::nullopt
                                  : std::optional(HttpResponse::json(tagsOf(m_names)));
            return HttpResponse::json(m_details.value(modelAsked(request), kCompatible));
        });
    }

    std::unique_ptr<OllamaModelPicker> picker(OllamaModelPickerOptions options = {})
    {
        // A value of 1000 becomes 200 to keep the copy test short; other values pass through
        // unchanged. A test therefore cannot ask for exactly 1000 here.
        options.copiedMilliseconds
            = options.copiedMilliseconds == 1000 ? 200 : options.copiedMilliseconds;
        auto made = std::make_unique<OllamaModelPicker>(*m_service, std::move(options));
        // A fixed size gives the tests that compare row positions, widths and scrolling the same
        // ground each time.
        made->resize(520, 600);
        return made;
    }

    // Looks the button up by object name. Callers dereference the result directly, so renaming the
    // button in the widget breaks them.
    static QToolButton *refreshButton(const OllamaModelPicker &picker)
    {
        return picker.findChild<QToolButton *>(QStringLiteral("refresh"));
    }

    // Returns at once when no load is running, so a load must have been started before the call. A
    // false result means that 20 seconds passed.
    static bool waitLoaded(const OllamaModelPicker &picker)
    {
        return QTest::qWaitFor([&picker] { return !picker.isLoading(); }, 20000);
    }

    // Finds a row by object name, such as "installed:b:1" or "suggest:qwen3-coder". The result is
    // null when there is no such row, and some tests check for exactly that.
    static QWidget *row(const OllamaModelPicker &picker, const QString &id)
    {
        return picker.findChild<QWidget *>(id);
    }

private Q_SLOTS:
    // Runs before each test function and each data row. A failed check here makes Qt Test skip
    // that test.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaults>(m_folder->filePath(QStringLiteral("d.ini")));
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        // The server must be listening by now, and the address is stored before the service that
        // uses these settings is built.
        m_defaults->setValue(kBaseURLKey, m_server->baseAddress());
        m_store = std::make_unique<OllamaModelStore>();
        m_service = std::make_unique<OllamaService>(*m_defaults, *m_store);
        // Qt Test runs all the functions on one object, so what an earlier test left in these
        // fields has to be cleared.
        m_names.clear();
        m_details.clear();
        m_holdTags = false;
        serve(*m_server);
    }

    void cleanup()
    {
        // The service was built on the store and the settings, so it goes before both; the folder
        // goes last because the settings file lies in it.
        m_service.reset();
        m_store.reset();
        m_server.reset();
        m_defaults.reset();
        m_folder.reset();
    }

    void firstShowLoadsOnceAndRepairsTheSelection()
    {
        m_names = {QStringLiteral("qwen3-coder:30b")};
        m_details.insert(
            QStringLiteral("qwen3-coder:30b"),
            R"({"capabilities":["tools"],"model_info":{"qwen3.context_length":262144}})");
        auto p = picker();
        // This name is not on the server, so the load has to replace it with an installed
        // compatible model.
        p->setSelectedModelID(QStringLiteral("something-else"));
        QCOMPARE(listRequests(*m_server), 0); // nothing before the first show
        // Attached after the selection was set by hand, so the single signal expected below is the
        // repair made by the load.
        QSignalSpy selections(p.get(), &OllamaModelPicker::selectedModelIDChanged);
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        QCOMPARE(p->selectedModelID(), QStringLiteral("qwen3-coder:30b"));
        QCOMPARE(selections.size(), 1);
        QVERIFY(showsText(*p, QStringLiteral("Tested")));
        QVERIFY(showsText(*p, QStringLiteral("Compatible")));
        // The details give 262144 tokens, and 262144 / 1024 = 256.
        QVERIFY(showsText(*p, QStringLiteral("256k context")));
        // With a compatible model installed, neither the suggestions nor the hints about
        // unsuitable models appear.
        QVERIFY(!p->findChild<QWidget *>(QStringLiteral("suggestedSection")));
        QVERIFY(!shownTexts(*p).join('\n').contains(QStringLiteral("aren't verified")));
        QVERIFY(!shownTexts(*p).join('\n').contains(QStringLiteral("tool calling")));

        p->hide();
        p->show();
        // Gives an unwanted second load time to reach the server before the count is checked.
        QTest::qWait(200);
        QCOMPARE(listRequests(*m_server), 1);
    }

    void onlyAnIncompatibleModel()
    {
        m_names = {QStringLiteral("llama3:8b")};
        m_details.insert(QStringLiteral("llama3:8b"), kNoTools);
        auto p = picker();
        p->setSelectedModelID(QStringLiteral("llama3:8b"));
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        // No installed model can be chosen, so the load clears the selection, even though the
        // selected name is in the list.
        QCOMPARE(p->selectedModelID(), QString());
        const QString texts = shownTexts(*p).join('\n');
        // The label keeps its markup in text(), so the tags are part of what is searched for.
        QVERIFY(texts.contains(QStringLiteral("<b>tool calling</b>")));
        QVERIFY(texts.contains(QStringLiteral("Not compatible")));
        QVERIFY(texts.contains(QStringLiteral("No tool calling")));
        QVERIFY(texts.contains(QStringLiteral("aren't verified")));
        QVERIFY(p->findChild<QWidget *>(QStringLiteral("suggest:qwen3-coder")));
        // A row that cannot be chosen ignores a tap, and so does a recommendation.
        QTest::mouseClick(row(*p, QStringLiteral("installed:llama3:8b")), Qt::LeftButton);
        QTest::mouseClick(row(*p, QStringLiteral("suggest:qwen3-coder")), Qt::LeftButton);
        QCOMPARE(p->selectedModelID(), QString());
    }

    void tapsSelectCompatibleRowsAndNeverClear()
    {
        m_names = {QStringLiteral("a:1"), QStringLiteral("b:1"), QStringLiteral("c:1")};
        m_details.insert(QStringLiteral("a:1"), kNoTools);
        auto p = picker();
        // Also a missing name. The repair below skips a:1, first in the server's list but without
        // tools, and lands on b:1.
        p->setSelectedModelID(QStringLiteral("gone:1"));
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        QCOMPARE(p->selectedModelID(), QStringLiteral("b:1"));
        QTest::mouseClick(row(*p, QStringLiteral("installed:c:1")), Qt::LeftButton);
        QCOMPARE(p->selectedModelID(), QStringLiteral("c:1"));
        // A second tap on the selected row must not toggle it off.
        QTest::mouseClick(row(*p, QStringLiteral("installed:c:1")), Qt::LeftButton);
        QCOMPARE(p->selectedModelID(), QStringLiteral("c:1"));
        QTest::mouseClick(row(*p, QStringLiteral("installed:a:1")), Qt::LeftButton);
        QCOMPARE(p->selectedModelID(), QStringLiteral("c:1"));
        // Rows in their order: compatible first.
        const QWidget *b = row(*p, QStringLiteral("installed:b:1"));
        const QWidget *c = row(*p, QStringLiteral("installed:c:1"));
        const QWidget *a = row(*p, QStringLiteral("installed:a:1"));
        // The server lists a, b, c, but a:1 has no tools, so the rows read b, c, a. y() is
        // relative to the parent widget, so the rows must share one for this comparison to mean
        // anything.
        QVERIFY(b->y() < c->y() && c->y() < a->y());
    }

    void loadingRowThenRefreshKeepsTheList()
    {
        m_names = {QStringLiteral("b:1")};
        m_holdTags = true;
        auto p = picker();
        p->show();
        // Once the request has arrived and is held, the loading state stays put and can be checked
        // without a race.
        QVERIFY(m_server->waitForRequests(1, 20000));
        QVERIFY(p->isLoading());
        QVERIFY(showsText(*p, QStringLiteral("Looking for installed models\u2026")));
        QVERIFY(!refreshButton(*p)->isEnabled());
        // The hold flag stays on, so the Refresh further down is held as well.
        m_server->respondToHeld(HttpResponse::json(tagsOf(m_names)));
        QVERIFY(waitLoaded(*p));
        QVERIFY(row(*p, QStringLiteral("installed:b:1")));

        // A Refresh with rows on screen keeps them while it runs.
        const int before = m_server->heldCount();
        QTest::mouseClick(refreshButton(*p), Qt::LeftButton);
        // Waits for the count to grow past the earlier value, which shows that the click's own
        // request has arrived.
        QVERIFY(QTest::qWaitFor([&] { return m_server->heldCount() > before; }, 20000));
        QVERIFY(p->isLoading());
        QVERIFY(row(*p, QStringLiteral("installed:b:1")));
        QVERIFY(!showsText(*p, QStringLiteral("Looking for installed models\u2026")));
        QVERIFY(!refreshButton(*p)->isEnabled());
        p->refresh(); // one load at a time
        m_server->respondToHeld(HttpResponse::json(tagsOf(m_names)));
        QVERIFY(waitLoaded(*p));
        // One request from the first show and one from the click; the refresh() call made during
        // the load added none.
        QCOMPARE(listRequests(*m_server), 2);
    }

    void unreachableServerKeepsTheSelection()
    {
        m_names = {QStringLiteral("b:1")};
        auto p = picker();
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        QCOMPARE(p->selectedModelID(), QStringLiteral("b:1"));
        QVERIFY(p->listsSelection());
        // Copied before the server is destroyed, because the expected message still names the
        // address.
        const QString address = m_server->baseAddress();
        m_server.reset();
        p->refresh();
        QVERIFY(QTest::qWaitFor([&] { return !p->isLoading(); }, 30000));
        QVERIFY(showsText(*p, QStringLiteral("Can't reach Ollama at ") + address
                                  + QStringLiteral(". Is it running?")));
        QCOMPARE(p->selectedModelID(), QStringLiteral("b:1"));
        // Kept, but no longer one a host may go on with.
        QVERIFY(!p->listsSelection());
    }

    // Each way of having no list says which it is.
    void sayWhyThereIsNoList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // This body is not JSON either, yet the expected text names the status: an error status
        // takes precedence over what the body holds.
        QTest::newRow("server error") << 500 << QByteArray("oops")
                                      << QStringLiteral("The server answered 500.");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>hello</html>")
                                  << QStringLiteral("That doesn't look like an Ollama server.");
        QTest::newRow("empty list")
            << 200 << QByteArray(R"({"models":[]})")
            << QStringLiteral("No models yet \u2014 pull one with a command below, then Refresh.");
    }
    void sayWhyThereIsNoList()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // Replaces the handler from init(), so every request gets the same reply whatever its
        // path.
        m_server->setHandler([&](const HttpRequest &) -> std::optional<HttpResponse> {
            return HttpResponse::json(body, status);
        });
        auto p = picker();
        p->setSelectedModelID(QStringLiteral("b:1"));
        p->show();
        // didLoad() also turns true after a load that brought no list, which is why one wait
        // serves all three rows.
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        // On failure the message lists every text that was shown, separated by bars.
        QVERIFY2(showsText(*p, text), qPrintable(shownTexts(*p).join(u'|')));
        QVERIFY(!p->listsSelection());
    }

    void theAddressIsReadAtEachLoad()
    {
        auto p = picker();
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        LocalHttpServer other;
        QVERIFY(other.listen());
        m_names = {QStringLiteral("elsewhere:1")};
        // The second server answers from the same m_names, so only the address decides where the
        // request goes; the counts are taken per server.
        serve(other);
        m_defaults->setValue(kBaseURLKey, other.baseAddress());
        // Nothing but the stored setting has changed, so the same picker and service have to pick
        // up the new address by themselves.
        p->refresh();
        QVERIFY(waitLoaded(*p));
        QCOMPARE(listRequests(other), 1);
        QVERIFY(row(*p, QStringLiteral("installed:elsewhere:1")));
    }

    // An address typed in a host's field is asked once typing pauses, without storing it: the
    // stored address and the list the assistant reads stay. The late list of the address
    // before is dropped, and a list of another address lists no selection.
    void aTypedAddressIsAskedAndNothingStored()
    {
        m_names = {QStringLiteral("qwen3-coder:30b")};
        m_holdTags = true;
        OllamaModelPickerOptions options;
        // Short pause between the last address change and the request, to keep the test quick.
        options.addressPause = std::chrono::milliseconds(100);
        auto p = picker(options);
        p->show();
        QVERIFY(m_server->waitForRequests(1, 20000));

        LocalHttpServer other;
        QVERIFY(other.listen());
        // This server has its own handler because m_holdTags must go on holding the first server's
        // list while this one answers.
        other.setHandler([](const HttpRequest &request) -> std::optional<HttpResponse> {
            if (request.target.endsWith("/api/tags"))
                return HttpResponse::json(tagsOf({QStringLiteral("elsewhere:1")}));
            return HttpResponse::json(kCompatible);
        });
        // The address is given with a trailing slash and read back without it.
        p->setServerAddress(other.baseAddress() + QStringLiteral("/"));
        QCOMPARE(p->serverAddress(), other.baseAddress());
        QVERIFY(p->isLoading());
        // The first server's request is still held here, so the loading state must follow the new
        // address and not wait for the old reply.
        QVERIFY(waitLoaded(*p));
        QCOMPARE(listRequests(other), 1);
        QVERIFY(row(*p, QStringLiteral("installed:elsewhere:1")));
        QCOMPARE(p->selectedModelID(), QStringLiteral("elsewhere:1"));
        QVERIFY(p->listsSelection());
        // Only the stored address's list belongs in the store, so the typed address's list must
        // leave it empty.
        QVERIFY(m_store->models().isEmpty());
        // The stored address's answer comes late: it fills the store, which holds that
        // server's list, and not the picker, which shows the other one's.
        m_server->respondToHeld(HttpResponse::json(tagsOf(m_names)));
        QVERIFY(QTest::qWaitFor([&] { return m_store->models().size() == 1; }, 20000));
        QCOMPARE(m_store->models().at(0).name, QStringLiteral("qwen3-coder:30b"));
        // Leaves time for the late list to reach the picker by mistake before the rows are
        // checked.
        QTest::qWait(100);
        QVERIFY(row(*p, QStringLiteral("installed:elsewhere:1")));
        QVERIFY(!row(*p, QStringLiteral("installed:qwen3-coder:30b")));
        QCOMPARE(m_defaults->stringValue(kBaseURLKey), m_server->baseAddress());

        // Typing goes on: the list shown is the other server's until the new one comes.
        m_holdTags = false;
        p->setServerAddress(m_server->baseAddress());
        // Checked at once, before the pause is over: elsewhere:1 is still on screen, but its list
        // belongs to an address that is no longer the one typed.
        QVERIFY(!p->listsSelection());
        QVERIFY(waitLoaded(*p));
        QVERIFY(row(*p, QStringLiteral("installed:qwen3-coder:30b")));
        QVERIFY(p->listsSelection());
        QCOMPARE(m_store->models().size(), 1);
    }

    // A server that accepts and then says nothing, or says it too late: every load ends by a
    // timeout (Qt's wait for data, or the exchange's own deadline), and nothing of a dropped
    // reply runs afterwards. The sanitizer build catches a reply used after its release.
    void silentServerThenRefreshesNeverCrash_data()
    {
        // Each row makes one limit short and leaves the other at ten seconds, so it is clear which
        // one ended the load: 150 ms without data, or 200 ms for the whole exchange.
        QTest::addColumn<int>("dataLimitMs");
        QTest::addColumn<int>("exchangeLimitMs");
        QTest::newRow("no data in time") << 150 << 10000;
        QTest::newRow("exchange past its deadline") << 10000 << 200;
    }

    void silentServerThenRefreshesNeverCrash()
    {
        QFETCH(int, dataLimitMs);
        QFETCH(int, exchangeLimitMs);
        m_names = {QStringLiteral("b:1")};
        m_holdTags = true;
        OllamaServiceOptions limits;
        limits.listDataLimit = std::chrono::milliseconds(dataLimitMs);
        limits.listExchangeLimit = std::chrono::milliseconds(exchangeLimitMs);
        // A separate service with short limits, on the shared settings and store. The picker is
        // declared after it and so is destroyed first.
        OllamaService service(*m_defaults, *m_store, limits);
        OllamaModelPicker p(service);
        p.show();
        // Round n waits for the nth request and its timeout, sends the late answer, then clicks
        // Refresh, which starts request n + 1.
        for (int round = 1; round <= 4; ++round) {
            QVERIFY(m_server->waitForRequests(round, 20000));
            QVERIFY(waitLoaded(p));
            QVERIFY(showsText(p, QStringLiteral("Can't reach Ollama at ")
                                     + m_server->baseAddress()
                                     + QStringLiteral(". Is it running?")));
            // The answer comes after the client gave up on it.
            m_server->respondToHeld(HttpResponse::json(tagsOf(m_names)));
            QTest::mouseClick(refreshButton(p), Qt::LeftButton);
        }
        QVERIFY(waitLoaded(p));
        // Whatever a dropped reply still had queued has run by now.
        QTest::qWait(300);
        // One load from show() and one from each of the four clicks make five; the late answers
        // started none.
        QCOMPARE(listRequests(*m_server), 5);
    }

    void destroyedMidLoadLeavesTheListInTheStore()
    {
        m_names = {QStringLiteral("b:1")};
        m_holdTags = true;
        auto p = picker();
        p->show();
        QVERIFY(m_server->waitForRequests(1, 20000));
        // The picker goes while its list request is still held. The load belongs to the service,
        // so the answer must still fill the store.
        p.reset();
        m_server->respondToHeld(HttpResponse::json(tagsOf(m_names)));
        QVERIFY(QTest::qWaitFor([&] { return m_store->models().size() == 1; }, 20000));
    }

    void manyRowsScrollInAFixedArea_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("scrolls");
        // Three rows fit without a scroll area and the fourth brings it in; 500 checks that the
        // area's height does not grow with the list.
        QTest::newRow("three") << 3 << false;
        QTest::newRow("four") << 4 << true;
        QTest::newRow("five hundred") << 500 << true;
    }

    void manyRowsScrollInAFixedArea()
    {
        QFETCH(int, count);
        QFETCH(bool, scrolls);
        // Numbers are padded to three digits, so 7 gives "model-007:1" and the names stay distinct
        // and equally long.
        for (int i = 0; i < count; ++i)
            m_names.append(QStringLiteral("model-%1:1").arg(i, 3, 10, QLatin1Char('0')));
        auto p = picker();
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 60000));
        const auto *area = p->findChild<QScrollArea *>(QStringLiteral("installedScroll"));
        // Without scrolling the area does not exist at all, so its presence alone is the test.
        QCOMPARE(area != nullptr, scrolls);
        if (scrolls) {
            QCOMPARE(area->height(), 186);
            // The scroll range is only set once the layout has run, hence the retry.
            QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        }
    }

    void outsideNamesShowAsTyped()
    {
        // Shown as rich text, this name would lose its tags and appear in bold.
        const QString hostile = QStringLiteral("<b>bold</b>:1");
        const QString longName = QString(5000, QLatin1Char('x')) + QStringLiteral(":1");
        m_names = {hostile, longName};
        auto p = picker();
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        // No label reads the name as markup.
        for (const QLabel *label : p->findChildren<QLabel *>())
            QVERIFY(!label->text().contains(QStringLiteral("bold")));
        // The object name carries the model name unchanged, markup included, so the row can be
        // found by it.
        QWidget *hostileRow = row(*p, QStringLiteral("installed:") + hostile);
        QVERIFY(hostileRow);
        QStringList names;
        for (const QWidget *child : hostileRow->findChildren<QWidget *>())
            names.append(child->accessibleName());
        // The name is not in any label, so it is looked for in the accessible names of the row's
        // children, where it must appear exactly as the server sent it.
        QVERIFY(names.contains(hostile));
        // The long name stays within the picker's width.
        QWidget *longRow = row(*p, QStringLiteral("installed:") + longName);
        QVERIFY(longRow->width() <= p->width());
    }

    void copyButtonPutsTheCommandOnTheClipboard()
    {
        // The server lists no models here, so the picker offers pull commands to copy.
        auto p = picker();
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        auto *copy = p->findChild<PullCopyButton *>(QStringLiteral("pullCopy"));
        QVERIFY(copy);
        QCOMPARE(copy->toolTip(),
                 QStringLiteral("Copy \u201Collama pull qwen3-coder\u201D to the clipboard"));
        // A known text goes in first, so that an earlier clipboard content cannot make the check
        // below pass.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ollama pull qwen3-coder"));
        QVERIFY(copy->isCopied());
        QCOMPARE(copy->text(), QStringLiteral("Copied"));
        // The button returns to its command by itself, after the 200 ms that picker() sets.
        QTRY_VERIFY_WITH_TIMEOUT(!copy->isCopied(), 10000);
        QCOMPARE(copy->text(), QStringLiteral("ollama pull qwen3-coder"));
    }

    void twoQuickPressesEndWithTheFirstOnesReset()
    {
        // Far apart, so that a loaded machine's late timers cannot mix the two resets up.
        PullCopyButton copy(QStringLiteral("ollama pull m"), 3000);
        QElapsedTimer clock;
        clock.start();
        copy.copy();
        // The first press resets the label at about 3000 ms. The second comes at about 1500 ms, so
        // its own reset would fall at about 4500 ms.
        QTest::qWait(1500);
        const qint64 secondPress = clock.elapsed();
        copy.copy();
        QTRY_VERIFY_WITH_TIMEOUT(!copy.isCopied(), 10000);
        // The second press's own reset is still to come, yet the first one ended the label.
        QVERIFY(clock.elapsed() < secondPress + 3000);
    }

    void suggestLinkOpensOnlyAnHttpsPage_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("shown");
        // Only the https address yields a link; empty, http and file addresses yield no button,
        // not a disabled one.
        QTest::newRow("https") << "https://vantorel.example/suggest" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("http") << "http://vantorel.example/suggest" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
    }

    void suggestLinkOpensOnlyAnHttpsPage()
    {
        QFETCH(QString, address);
        QFETCH(bool, shown);
        QList<QUrl> opened;
        OllamaModelPickerOptions options;
        options.suggestURL = address;
        // Records the address instead of opening a browser, so the test can compare exactly what
        // was opened and how often.
        options.openURL = [&opened](const QUrl &url) {
            opened.append(url);
        };
        auto p = picker(std::move(options));
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        auto *link = p->findChild<QToolButton *>(QStringLiteral("suggestModel"));
        QCOMPARE(link != nullptr, shown);
        if (link) {
            QTest::mouseClick(link, Qt::LeftButton);
            QCOMPARE(opened, QList<QUrl> {QUrl(address)});
        }
    }

    // Supplies the colour scheme rows that applySchemeRow() applies in gallery(), one run for
    // each.
    void gallery_data() { addSchemeRows(); }

    void gallery()
    {
        const bool dark = applySchemeRow();
        // One model of each kind: qwen3-coder gets the compatible default, tinyllama has tools but
        // a context of only 2048, and llama3.1 has no tools.
        m_names = {QStringLiteral("qwen3-coder:30b"), QStringLiteral("llama3.1:8b"),
                   QStringLiteral("tinyllama:1b")};
        m_details.insert(
            QStringLiteral("tinyllama:1b"),
            R"({"capabilities":["completion","tools"],"model_info":{"llama.context_length":2048}})");
        m_details.insert(QStringLiteral("llama3.1:8b"), kNoTools);
        auto p = picker();
        p->resize(520, 420);
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->didLoad(); }, 20000));
        QVERIFY(saveShot(*p, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                         QStringLiteral("ollama-picker"), dark));
        // Only the model without tools is left, so the second picture shows the picker with its
        // suggestions. Its details are still in m_details from above.
        m_names = {QStringLiteral("llama3.1:8b")};
        p->refresh();
        QVERIFY(waitLoaded(*p));
        QVERIFY(saveShot(*p, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                         QStringLiteral("ollama-picker-suggestion"), dark));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiOllamaPickerTest)
#include "tst_ui_ollama_picker.moc"
