/*
 * Drives the model picker the way a user would and compares what its menu shows, what its closed
 * button reads and which callbacks it fires. Most tests build a made-up catalogue of providers,
 * wrap it in a source function, open the menu and flatten it into text lines that are compared
 * with a written-out list. Choices land in a recorder that the callbacks hold by reference, so it
 * has to outlive the menu. Two tests go further: one clicks through the menu with the mouse, and
 * one uses the built-in sources against a local HTTP server that plays Ollama.
 */
#include "fixtures/LocalHttpServer.h"
#include "fixtures/OllamaFixture.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/ai/OllamaModelStore.h"
#include "core/ai/OllamaService.h"
#include "core/platform/UserDefaults.h"
#include "ui/chat/ModelPickerMenu.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

using namespace vantorel;
using namespace vantorel::test;

// addColumn and QFETCH carry the catalogue through Qt's meta-type system, so the type is
// registered here. The macro specialises a Qt template and therefore has to stand outside any
// namespace.
Q_DECLARE_METATYPE(vantorel::ProviderList)

namespace {

// The mark is recognised by the name of the action's icon, not by QAction::isChecked().
const QString kChecked = QStringLiteral("checkmark");

// A provider of the test's making: only what the menu reads.
class MenuProvider final : public LLMProvider
{
public:
    MenuProvider(QString id, QString shortLabel, bool needsKey, QList<LLMModel> models)
        : m_id(std::move(id)),
          m_label(std::move(shortLabel)),
          m_needsKey(needsKey),
          m_models(std::move(models))
    { }

    QString id() const override { return m_id; }
    // The long and the short name return the same text, so the expected lines hold whichever of
    // the two is displayed.
    QString displayName() const override { return m_label; }
    QString shortLabel() const override { return m_label; }
    QList<LLMModel> models() const override { return m_models; }
    QString defaultModelID() const override { return {}; }
    QUrl consoleKeyURL() const override { return {}; }
    QString keyPrefix() const override { return {}; }
    QString keyHint() const override { return {}; }
    bool requiresAPIKey() const override { return m_needsKey; }

private:
    QString m_id;
    QString m_label;
    bool m_needsKey;
    QList<LLMModel> m_models;
};

LLMModel model(const QString &id, const QString &name)
{
    return {id, name, true, std::nullopt};
}

// The id doubles as the name. A reason is shown word for word after the name, as in "tiny — Not
// compatible — No tool calling"; with nullopt the menu supplies its own ending, as in "odd — not
// compatible".
LLMModel unusable(const QString &id, std::optional<QString> reason)
{
    return {id, id, false, std::move(reason)};
}

std::shared_ptr<const LLMProvider> provider(const QString &id, const QString &label, bool needsKey,
                                            QList<LLMModel> models)
{
    return std::make_shared<const MenuProvider>(id, label, needsKey, std::move(models));
}

// Claude, Codex and Ollama all need no key, so the key flag alone cannot tell a CLI from a local
// provider. Membership in this set is what puts the first two under "Installed CLIs" and leaves
// Ollama under "Local".
const QSet<QString> kAgentIDs {QStringLiteral("claude-code"), QStringLiteral("codex")};

std::shared_ptr<const LLMProvider> claude()
{
    return provider(QStringLiteral("claude-code"), QStringLiteral("Claude"), false,
                    {model(QStringLiteral("sonnet"), QStringLiteral("Sonnet")),
                     model(QStringLiteral("opus"), QStringLiteral("Opus"))});
}

std::shared_ptr<const LLMProvider> codex()
{
    return provider(QStringLiteral("codex"), QStringLiteral("Codex"), false,
                    {model(QStringLiteral("gpt-5"), QStringLiteral("GPT-5"))});
}

std::shared_ptr<const LLMProvider> anthropic()
{
    return provider(QStringLiteral("anthropic"), QStringLiteral("Anthropic"), true,
                    {model(QStringLiteral("haiku"), QStringLiteral("Haiku"))});
}

std::shared_ptr<const LLMProvider> openAI()
{
    return provider(QStringLiteral("openai"), QStringLiteral("OpenAI"), true,
                    {model(QStringLiteral("gpt-4o"), QStringLiteral("GPT-4o"))});
}

// Holds one model of each kind the submenu has to draw: usable, unusable with a reason, and
// unusable without one.
std::shared_ptr<const LLMProvider> localOllama()
{
    return provider(
        QStringLiteral("ollama"), QStringLiteral("Ollama"), false,
        {model(QStringLiteral("qwen3"), QStringLiteral("qwen3")),
         unusable(QStringLiteral("tiny"), QStringLiteral("Not compatible — No tool calling")),
         unusable(QStringLiteral("odd"), std::nullopt)});
}

// The lambda owns a copy of the catalogue, so each call gives the same list even after the
// caller's variable is gone. A test that needs the list to change between openings passes its own
// lambda instead.
ModelPickerSources scripted(ProviderList catalogue)
{
    return {[catalogue] { return catalogue; }, kAgentIDs};
}

// The open menu line by line: "# title", "> submenu", "-" for a divider, else the item text;
// a "*" after anything that carries the checkmark.
QStringList outline(const QMenu &menu)
{
    QStringList lines;
    // A disabled entry counts as a title only when the menu's parent is something other than a
    // QMenu, which holds for the top menu. A submenu has the top menu as its parent, so a disabled
    // model there keeps its plain text and is not mistaken for a title.
    for (const QAction *action : menu.actions()) {
        const QString mark = action->icon().name() == kChecked ? QStringLiteral(" *") : QString();
        // Separators are tested first, so a divider gives "-" whatever text or state it carries.
        if (action->isSeparator())
            lines.append(QStringLiteral("-"));
        else if (action->menu())
            lines.append(QStringLiteral("> ") + action->text() + mark);
        else if (!action->isEnabled() && menu.parent() && !qobject_cast<QMenu *>(menu.parent()))
            lines.append(QStringLiteral("# ") + action->text());
        else
            lines.append(action->text() + mark);
    }
    return lines;
}

// Matches the bare action text, without the "> " and " *" that the outline adds. Gives nullptr if
// no submenu has that label; most callers dereference the result directly, so a wrong label
// crashes the test rather than failing it.
QMenu *submenu(const QMenu &menu, const QString &label)
{
    for (const QAction *action : menu.actions()) {
        if (action->menu() && action->text() == label)
            return action->menu();
    }
    return nullptr;
}

// Looks at this menu's own actions only and does not descend, so a model has to be sought in its
// provider's submenu. The text must match in full, including any reason after the dash.
QAction *entry(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Each selection is a pair of provider id and model id, in the order the callback ran. Declare it
// before the menu: locals are destroyed in reverse order, so the references held by the callbacks
// stay valid.
struct Picked
{
    QList<QStringList> selections;
    int configured = 0;
};

std::unique_ptr<ModelPickerMenu> picker(Picked &picked, const QString &providerID,
                                        const QString &modelID, ModelPickerSources sources)
{
    return std::make_unique<ModelPickerMenu>(
        providerID, modelID,
        [&picked](const QString &p, const QString &m) {
            picked.selections.append({p, m});
        },
        [&picked] { ++picked.configured; }, nullptr, std::move(sources));
}

// Opens the menu as a press of the button would, and leaves it open.
QMenu &open(ModelPickerMenu &menu)
{
    // popup() returns at once, unlike exec(), so a test can read and trigger entries while the
    // menu is open. The caller hides it again.
    menu.popupMenu()->popup(QPoint(0, 0));
    return *menu.popupMenu();
}

} // namespace

class UiModelPickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sectionsInCatalogueOrder_data()
    {
        QTest::addColumn<ProviderList>("catalogue");
        QTest::addColumn<QStringList>("expected");
        const QString configure = QStringLiteral("Configure AI provider…");
        QTest::newRow("everything")
            << ProviderList {claude(), codex(), anthropic(), openAI(), localOllama()}
            << QStringList {QStringLiteral("# Installed CLIs"),
                            QStringLiteral("> Claude"),
                            QStringLiteral("> Codex"),
                            QStringLiteral("# API key"),
                            QStringLiteral("> Anthropic"),
                            QStringLiteral("> OpenAI"),
                            QStringLiteral("# Local"),
                            QStringLiteral("> Ollama"),
                            QStringLiteral("-"),
                            configure};
        QTest::newRow("no agents") << ProviderList {anthropic(), openAI(), localOllama()}
                                   << QStringList {QStringLiteral("# API key"),
                                                   QStringLiteral("> Anthropic"),
                                                   QStringLiteral("> OpenAI"),
                                                   QStringLiteral("# Local"),
                                                   QStringLiteral("> Ollama"),
                                                   QStringLiteral("-"),
                                                   configure};
        QTest::newRow("only Ollama")
            << ProviderList {localOllama()}
            << QStringList {QStringLiteral("# Local"), QStringLiteral("> Ollama"),
                            QStringLiteral("-"), configure};
        // With no provider at all the divider and the configure entry remain, so there is still a
        // way to set one up.
        QTest::newRow("nothing") << ProviderList {} << QStringList {QStringLiteral("-"), configure};
    }

    void sectionsInCatalogueOrder()
    {
        QFETCH(ProviderList, catalogue);
        QFETCH(QStringList, expected);
        Picked picked;
        auto menu = picker(picked, {}, {}, scripted(catalogue));
        QMenu &opened = open(*menu);
        QCOMPARE(outline(opened), expected);
        // The configure entry comes last in every row above, so it is found by position.
        const QAction *configure = opened.actions().constLast();
        QCOMPARE(configure->icon().name(), QStringLiteral("gearshape"));
        QCOMPARE(menu->symbol(), QStringLiteral("cpu"));
        opened.hide();
    }

    void checkmarksFollowTheCurrentChoice_data()
    {
        QTest::addColumn<QString>("providerID");
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<QStringList>("top");
        QTest::addColumn<QStringList>("claudeEntries");
        QTest::addColumn<QStringList>("anthropicEntries");
        const QStringList plainTop {QStringLiteral("> Claude"), QStringLiteral("> Anthropic")};
        const QStringList plainClaude {QStringLiteral("Sonnet"), QStringLiteral("Opus")};
        const QStringList plainAnthropic {QStringLiteral("Haiku")};
        QTest::newRow("Claude's Opus")
            << QStringLiteral("claude-code") << QStringLiteral("opus")
            << QStringList {QStringLiteral("> Claude *"), QStringLiteral("> Anthropic")}
            << QStringList {QStringLiteral("Sonnet"), QStringLiteral("Opus *")} << plainAnthropic;
        // Opus belongs to Claude: chosen with Anthropic, it is checked nowhere.
        QTest::newRow("another provider's model")
            << QStringLiteral("anthropic") << QStringLiteral("opus")
            << QStringList {QStringLiteral("> Claude"), QStringLiteral("> Anthropic *")}
            << plainClaude << plainAnthropic;
        QTest::newRow("nothing chosen")
            << QString() << QString() << plainTop << plainClaude << plainAnthropic;
    }

    void checkmarksFollowTheCurrentChoice()
    {
        QFETCH(QString, providerID);
        QFETCH(QString, modelID);
        QFETCH(QStringList, top);
        QFETCH(QStringList, claudeEntries);
        QFETCH(QStringList, anthropicEntries);
        Picked picked;
        auto menu = picker(picked, providerID, modelID, scripted({claude(), anthropic()}));
        QMenu &opened = open(*menu);
        // Keeps the provider lines alone: titles, the divider and the configure entry do not
        // contain "> ".
        QStringList submenus = outline(opened).filter(QStringLiteral("> "));
        QCOMPARE(submenus, top);
        QCOMPARE(outline(*submenu(opened, QStringLiteral("Claude"))), claudeEntries);
        QCOMPARE(outline(*submenu(opened, QStringLiteral("Anthropic"))), anthropicEntries);
        opened.hide();
    }

    void incompatibleModelsAreShownDisabled()
    {
        Picked picked;
        // The unusable model is the current choice here, yet the expected lines below carry no "
        // *" on it.
        auto menu = picker(picked, QStringLiteral("ollama"), QStringLiteral("tiny"),
                           scripted({localOllama()}));
        QMenu &opened = open(*menu);
        QMenu *local = submenu(opened, QStringLiteral("Ollama"));
        QCOMPARE(outline(*local),
                 (QStringList {QStringLiteral("qwen3"),
                               QStringLiteral("tiny — Not compatible — No tool calling"),
                               QStringLiteral("odd — not compatible")}));
        QAction *tiny = entry(*local, QStringLiteral("tiny — Not compatible — No tool calling"));
        QVERIFY(!tiny->isEnabled());
        QVERIFY(!entry(*local, QStringLiteral("odd — not compatible"))->isEnabled());
        QVERIFY(entry(*local, QStringLiteral("qwen3"))->isEnabled());
        // Triggering a disabled action must not reach the selection callback, even when done from
        // code rather than by a click.
        tiny->trigger();
        QVERIFY(picked.selections.isEmpty());
        opened.hide();
    }

    void closedFaceNamesTheChoice_data()
    {
        QTest::addColumn<QString>("providerID");
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<QString>("face");
        // The rows go from least to most known: no provider gives a fixed word, an empty model id
        // gives "Default", a listed model gives its name, and an unlisted one gives its raw id.
        QTest::newRow("nothing") << QString() << QString() << QStringLiteral("Model");
        QTest::newRow("provider's default")
            << QStringLiteral("claude-code") << QString() << QStringLiteral("Claude · Default");
        QTest::newRow("listed model") << QStringLiteral("claude-code") << QStringLiteral("opus")
                                      << QStringLiteral("Claude · Opus");
        QTest::newRow("model not listed")
            << QStringLiteral("claude-code") << QStringLiteral("opus-next")
            << QStringLiteral("Claude · opus-next");
        // The catalogue has no "gemini", so there is no label to put before the dot and the model
        // id stands alone.
        QTest::newRow("provider gone")
            << QStringLiteral("gemini") << QStringLiteral("pro") << QStringLiteral("pro");
    }

    void closedFaceNamesTheChoice()
    {
        QFETCH(QString, providerID);
        QFETCH(QString, modelID);
        QFETCH(QString, face);
        Picked picked;
        auto menu = picker(picked, providerID, modelID, scripted({claude(), anthropic()}));
        QCOMPARE(menu->label(), face);
        // The hint has to be wider than the bare text, leaving room for what the button draws
        // around it.
        QVERIFY(menu->sizeHint().width() > menu->fontMetrics().horizontalAdvance(face));
    }

    void choosingCallsTheOwnerOnly()
    {
        Picked picked;
        auto menu = picker(picked, QStringLiteral("claude-code"), QStringLiteral("opus"),
                           scripted({claude(), anthropic()}));
        // Opus is already current, and choosing it still calls the owner each time: two rounds,
        // two equal entries. The submenu is looked up anew in each round because opening may
        // rebuild it.
        for (int round = 0; round < 2; ++round) {
            QMenu &opened = open(*menu);
            entry(*submenu(opened, QStringLiteral("Claude")), QStringLiteral("Opus"))->trigger();
            opened.hide();
        }
        const QStringList opus {QStringLiteral("claude-code"), QStringLiteral("opus")};
        QCOMPARE(picked.selections, (QList<QStringList> {opus, opus}));
        QMenu &opened = open(*menu);
        entry(*submenu(opened, QStringLiteral("Anthropic")), QStringLiteral("Haiku"))->trigger();
        QCOMPARE(picked.selections.last(),
                 (QStringList {QStringLiteral("anthropic"), QStringLiteral("haiku")}));
        // The menu keeps showing what its owner says is current.
        QCOMPARE(menu->label(), QStringLiteral("Claude · Opus"));
        QCOMPARE(picked.configured, 0);
        // Configuring has its own callback: the counter goes to 1 while the selections stay at
        // three, two of Opus and one of Haiku.
        opened.actions().constLast()->trigger();
        QCOMPARE(picked.configured, 1);
        QCOMPARE(picked.selections.size(), 3);
        opened.hide();

        // Only this call changes the face; the picks above left it at "Claude · Opus".
        menu->setCurrent(QStringLiteral("anthropic"), QStringLiteral("haiku"));
        QCOMPARE(menu->label(), QStringLiteral("Anthropic · Haiku"));
    }

    void everyOpeningAsksTheCatalogueAgain()
    {
        ProviderList catalogue {anthropic()};
        int asked = 0;
        Picked picked;
        // Captures by reference, so assigning a new catalogue below changes what the next opening
        // receives.
        auto menu = picker(picked, {}, {},
                           {[&] {
                                ++asked;
                                return catalogue;
                            },
                            kAgentIDs});
        QMenu &opened = open(*menu);
        opened.hide();
        catalogue = {claude(), localOllama()};
        // Taken after the first opening, because the source may be asked more than once per
        // opening. The test requires growth, not an exact count.
        const int before = asked;
        open(*menu);
        QVERIFY(asked > before);
        QCOMPARE(outline(opened).filter(QStringLiteral("> ")),
                 (QStringList {QStringLiteral("> Claude"), QStringLiteral("> Ollama")}));
        opened.hide();
        // The old submenus left the tree.
        QTRY_COMPARE(opened.findChildren<QMenu *>().size(), 2);
    }

    void pickedByPointerFromTheButton()
    {
        Picked picked;
        auto menu = picker(picked, {}, {}, scripted({claude(), anthropic()}));
        menu->show();
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        // Press the button, open the provider's submenu and click its model where drawn.
        int step = 0;
        // Started before the button is clicked, so that the steps still run if that click enters
        // the menu's own event loop and does not return until the menu closes.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, menu.get(), [&] {
            QMenu *top = menu->popupMenu();
            // Searched again on each tick, since a pointer kept from before the opening could
            // refer to a submenu that has been replaced.
            QMenu *models = submenu(*top, QStringLiteral("Anthropic"));
            // The step is advanced before the click is sent, so a tick that arrives while the
            // click is being handled cannot send it twice.
            if (step == 0 && top->isVisible() && models) {
                step = 1;
                QTest::mouseClick(top, Qt::LeftButton, {},
                                  top->actionGeometry(models->menuAction()).center());
            } else if (step == 1 && models && models->isVisible()) {
                step = 2;
                QTest::mouseClick(
                    models, Qt::LeftButton, {},
                    models->actionGeometry(entry(*models, QStringLiteral("Haiku"))).center());
            }
        });
        poll.start(50);
        QTest::mouseClick(menu.get(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(picked.selections.size(), 1, 10000);
        QCOMPARE(picked.selections.first(),
                 (QStringList {QStringLiteral("anthropic"), QStringLiteral("haiku")}));
        QTRY_VERIFY_WITH_TIMEOUT(!menu->popupMenu()->isVisible(), 10000);
    }

    void realCatalogueWithoutAgentsAndWithOllama()
    {
        qputenv("VANTOREL_FORCE_NO_AGENTS", "1");
        // QVERIFY and QCOMPARE return from the function on failure; the guard clears the variable
        // on those paths too, so later tests do not inherit it.
        const auto restore = qScopeGuard([] { qunsetenv("VANTOREL_FORCE_NO_AGENTS"); });
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("d.ini")));
        LocalHttpServer server;
        QVERIFY(server.listen());
        defaults.setValue(QStringLiteral("ollama.baseURL"), server.baseAddress());
        // The tag list names two models. Any other request is answered according to the model it
        // asks about, so gemma:2b comes out without tool calling and llama3.1:8b as compatible.
        server.setHandler([](const HttpRequest &request) -> std::optional<HttpResponse> {
            if (request.target.endsWith("/api/tags"))
                return HttpResponse::json(
                    ollama::tagsOf({QStringLiteral("llama3.1:8b"), QStringLiteral("gemma:2b")}));
            return HttpResponse::json(ollama::modelAsked(request) == QLatin1String("gemma:2b")
                                          ? ollama::kNoTools
                                          : ollama::kCompatible);
        });
        OllamaService service(defaults, OllamaModelStore::shared());
        // The menu below receives neither this service nor a catalogue, so the models have to
        // reach it through shared state. Waiting here makes sure both are known before it is
        // built.
        QCOMPARE(test::waitFor(service.installedModels()).size(), 2);

        Picked picked;
        ModelPickerMenu menu(
            QStringLiteral("ollama"), QStringLiteral("llama3.1:8b"),
            [&picked](const QString &p, const QString &m) {
                picked.selections.append({p, m});
            },
            [] {});
        QCOMPARE(menu.label(), QStringLiteral("Ollama · llama3.1:8b"));
        QMenu &opened = open(menu);
        const QStringList lines = outline(opened);
        // With agents switched off, the first title is the API key section instead of the CLIs.
        QCOMPARE(lines.first(), QStringLiteral("# API key"));
        QVERIFY(!lines.contains(QStringLiteral("# Installed CLIs")));
        QVERIFY(lines.contains(QStringLiteral("> Ollama *")));
        QMenu *local = submenu(opened, QStringLiteral("Ollama"));
        QCOMPARE(outline(*local),
                 (QStringList {QStringLiteral("llama3.1:8b *"),
                               QStringLiteral("gemma:2b — Not compatible — No tool calling")}));
        QVERIFY(!local->actions().constLast()->isEnabled());
        opened.hide();
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here as well;
// without it the class's meta-object would be missing at link time.
VANTOREL_WIDGET_TEST_MAIN(UiModelPickerTest)
#include "tst_ui_model_picker.moc"
