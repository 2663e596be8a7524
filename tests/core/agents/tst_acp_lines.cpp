/*
 * Checks the translation between agent protocol JSON and chat events without starting an agent.
 * Two tables feed mapACPSessionUpdate and chooseACPPermissionOption one row at a time and compare
 * the result with a literal. The ACPConversation tests pass whole messages through one object,
 * where what earlier updates said about a call decides the reply to a later permission request.
 * Outgoing messages go to a lambda that keeps them in a list, so replies can be compared as JSON.
 * The last test starts a local server, because the session parameters hold its port.
 */
#include "fixtures/TestSupport.h"

#include "core/agents/ACPTurn.h"
#include "core/mcp/VantorelMCPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

using namespace vantorel;

namespace {

using Event = ChatStreamEvent;

// Text that doesn't parse, or isn't an object, gives an empty object and no error, so a typo in a
// literal shows up only as a failed comparison.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Puts the update where the mapping looks for it, under "update" beside a session id. An update
// that isn't an object arrives there as {}.
QJsonObject updateParams(const QByteArray &update)
{
    return QJsonObject {{"sessionId", "s"}, {"update", QJsonDocument::fromJson(update).object()}};
}

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name and runs that slot once
// for each row.
class ACPLinesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty list as the expected value means that the update is dropped: it yields no event and
    // no error.
    void mapsSessionUpdates_data()
    {
        QTest::addColumn<QByteArray>("update");
        QTest::addColumn<QList<Event>>("expected");
        QTest::newRow("message chunk") << QByteArray(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"hi"}})")
                                       << QList<Event> {Event::text("hi")};
        // Empty text still makes an event, while the next row, without a "text" member, makes
        // none. The mapping has to tell a missing text from an empty one.
        QTest::newRow("empty chunk") << QByteArray(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":""}})")
                                     << QList<Event> {Event::text("")};
        QTest::newRow("chunk without text") << QByteArray(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"image"}})")
                                            << QList<Event> {};
        // A bare string is not taken as the text, though "hi" would be readable; the text must sit
        // inside a content object.
        QTest::newRow("content not an object") << QByteArray(R"({"sessionUpdate":"agent_message_chunk","content":"hi"})")
                                               << QList<Event> {};
        // This content has no "type", so the mapping can't depend on one being there.
        QTest::newRow("thought chunk") << QByteArray(R"({"sessionUpdate":"agent_thought_chunk","content":{"text":"hmm"}})")
                                       << QList<Event> {Event::reasoning("hmm")};
        // The title wins over the kind as the tool's name: both are given here and "other" is not
        // used.
        QTest::newRow("tool call with title")
            << QByteArray(R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"mcp__vantorel__run_sql","kind":"other"})")
            << QList<Event> {Event::toolStarted("t1", "mcp__vantorel__run_sql")};
        // Without a title the kind stands in as the name, here "read".
        QTest::newRow("tool call with kind only") << QByteArray(R"({"sessionUpdate":"tool_call","toolCallId":"t2","kind":"read"})")
                                                  << QList<Event> {Event::toolStarted("t2", "read")};
        // The update gives no reason for the failure, so the event carries the fixed text "tool
        // error".
        QTest::newRow("update failed") << QByteArray(R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"failed"})")
                                       << QList<Event> {Event::toolFailed("t1", "", "tool error")};
        QTest::newRow("update completed") << QByteArray(R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"})")
                                          << QList<Event> {Event::toolFinished("t1", "")};
        // A finish without an id keeps the id empty. No fresh one is made, unlike for a tool_call,
        // since an invented id could match no earlier start.
        QTest::newRow("update completed, no id") << QByteArray(R"({"sessionUpdate":"tool_call_update","status":"completed"})")
                                                 << QList<Event> {Event::toolFinished("", "")};
        // A call that goes on yields nothing; the same holds in the next row, where the status is
        // missing.
        QTest::newRow("update in progress") << QByteArray(R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"in_progress"})")
                                            << QList<Event> {};
        QTest::newRow("update without status") << QByteArray(R"({"sessionUpdate":"tool_call_update","toolCallId":"t1"})")
                                               << QList<Event> {};
        // The update's name is compared letter for letter, so a different case makes it an unknown
        // update.
        QTest::newRow("case counts") << QByteArray(R"({"sessionUpdate":"Agent_Message_Chunk","content":{"text":"x"}})")
                                     << QList<Event> {};
        QTest::newRow("other update") << QByteArray(R"({"sessionUpdate":"available_commands_update","availableCommands":[]})")
                                      << QList<Event> {};
        // The number 1 must be treated as an unknown update, not stop the mapping.
        QTest::newRow("kind not text") << QByteArray(R"({"sessionUpdate":1})") << QList<Event> {};
    }
    void mapsSessionUpdates()
    {
        QFETCH(QByteArray, update);
        QFETCH(QList<Event>, expected);
        // Compares whole lists, so a surplus event or another order fails a row as well.
        QCOMPARE(mapACPSessionUpdate(updateParams(update)), expected);
    }

    // Shows the last fallbacks of a tool_call: with no title and no kind the name is "tool", and
    // with no toolCallId an id is made up.
    void aToolCallWithoutAnythingGetsAFreshId()
    {
        const QList<Event> events = mapACPSessionUpdate(updateParams(R"({"sessionUpdate":"tool_call"})"));
        QCOMPARE(events.size(), 1);
        // The size check above has to come first: first() needs an element. std::get would throw
        // if the event were of another type.
        const auto &started = std::get<Event::ToolStarted>(events.first().value);
        // The id differs on each run, so only its form can be checked: fromString gives a null
        // UUID for text that isn't one.
        QVERIFY(!QUuid::fromString(started.id).isNull());
        QCOMPARE(started.name, QString("tool"));
        // An "update" that is text, or is missing as in the next line, gives no events, not a
        // nameless tool call.
        QCOMPARE(mapACPSessionUpdate(QJsonObject {{"update", "x"}}), QList<Event> {});
        QCOMPARE(mapACPSessionUpdate(QJsonObject {}), QList<Event> {});
    }

    // The expected value has three forms: an option's id, an empty id, and nullopt, which means
    // that no option may be selected. The conversation test below shows the last one being
    // answered as "cancelled".
    void choosesPermissionOptions_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QString>("updateKind");
        QTest::addColumn<std::optional<QString>>("expected");
        // "allow_always" stands first on purpose: choosing by position, or taking the first allow,
        // would give "always" where the rows expect "once".
        const QByteArray all = R"("options":[{"optionId":"always","kind":"allow_always"},{"optionId":"once","kind":"allow_once"},{"optionId":"no","kind":"reject_once"},{"optionId":"never","kind":"reject_always"}])";
        // An empty kind leaves the member out altogether. For example, with("read") gives a
        // toolCall with "toolCallId":"t" and "kind":"read", followed by the four options.
        auto with = [&all](const QByteArray &kind) {
            return "{\"toolCall\":{\"toolCallId\":\"t\"" + (kind.isEmpty() ? QByteArray() : ",\"kind\":\"" + kind + "\"") + "}," + all + "}";
        };
        // These kinds only look at things, so they are allowed, but for this one call: "once", not
        // "always".
        for (const char *kind : {"read", "search", "think"})
            QTest::newRow(kind) << with(kind) << QString() << std::optional<QString>("once");
        // "other" says nothing of what a tool does: refused, but for the turn's own MCP tools.
        for (const char *kind : {"other", "execute", "edit", "delete", "move", "fetch", "switch_mode", "new_kind"})
            QTest::newRow(kind) << with(kind) << QString() << std::optional<QString>("no");
        // A call of unknown kind is handled like one that changes something.
        QTest::newRow("no kind") << with("") << QString() << std::optional<QString>("no");
        // The kind learned from an update fills in when the request has none. The next row shows
        // that it can't override the request: "edit" there beats "read" and the call is refused.
        QTest::newRow("kind from an update") << with("") << "read" << std::optional<QString>("once");
        QTest::newRow("the request's kind first") << with("edit") << "read" << std::optional<QString>("no");
        // Looking calls without an allow_once: the first kind with "allow", else the first.
        QTest::newRow("reject, then two allows")
            << QByteArray(R"({"toolCall":{"kind":"read"},"options":[{"optionId":"r","kind":"reject_once"},{"optionId":"a1","kind":"allow_always"},{"optionId":"a2","kind":"xallowx"}]})")
            << QString() << std::optional<QString>("a1");
        // With only rejects on offer, a looking call still selects by position, so "r" is sent and
        // the result is a rejection, not a cancellation.
        QTest::newRow("no allow: the first")
            << QByteArray(R"({"toolCall":{"kind":"read"},"options":[{"optionId":"r","kind":"reject_once"},{"optionId":"n","kind":"reject_always"}]})")
            << QString() << std::optional<QString>("r");
        // A looking call with nothing to choose gives an empty id, not nullopt. Compare "changing,
        // no options" below, which gives nullopt.
        QTest::newRow("looking, no options") << QByteArray(R"({"toolCall":{"kind":"read"},"options":[]})")
                                             << QString() << std::optional<QString>("");
        QTest::newRow("looking, options missing") << QByteArray(R"({"toolCall":{"kind":"search"}})")
                                                  << QString() << std::optional<QString>("");
        // The numeric id 5 isn't turned into "5"; it reads as empty text.
        QTest::newRow("looking, id not text") << QByteArray(R"({"toolCall":{"kind":"read"},"options":[{"optionId":5,"kind":"allow_once"}]})")
                                              << QString() << std::optional<QString>("");
        // One entry that isn't an object spoils the whole list: "a" would fit as allow_once, yet
        // the result is the same as with no options.
        QTest::newRow("options not all objects") << QByteArray(R"({"toolCall":{"kind":"read"},"options":[{"optionId":"a","kind":"allow_once"},3]})")
                                                 << QString() << std::optional<QString>("");
        // "reject_always" is the second choice for a refusal, used only when there is no
        // "reject_once".
        QTest::newRow("changing, reject_always only")
            << QByteArray(R"({"toolCall":{"kind":"execute"},"options":[{"optionId":"a","kind":"allow_once"},{"optionId":"n","kind":"reject_always"}]})")
            << QString() << std::optional<QString>("n");
        // A refusal never falls back to an allow option. With "a" and "b" both allowing, the
        // result is nullopt.
        QTest::newRow("changing, allows only")
            << QByteArray(R"({"toolCall":{"kind":"edit"},"options":[{"optionId":"a","kind":"allow_once"},{"optionId":"b","kind":"allow_always"}]})")
            << QString() << std::optional<QString>();
        QTest::newRow("changing, no options") << QByteArray(R"({"toolCall":{"kind":"edit"}})") << QString()
                                              << std::optional<QString>();
        // "Read" is not "read", so it counts as an unknown kind and is refused.
        QTest::newRow("case counts") << with("Read") << QString() << std::optional<QString>("no");
        // Like with(), but with a title too, which matters only for the kind "other" in the rows
        // below.
        const auto titled = [&all](const QByteArray &kind, const QByteArray &title) {
            return "{\"toolCall\":{\"toolCallId\":\"t\",\"kind\":\"" + kind + "\",\"title\":\"" + title + "\"}," + all + "}";
        };
        // The title's prefix marks the tool as one of the turn's own server, which lifts the
        // refusal that "other" would otherwise get.
        QTest::newRow("other, our own tool") << titled("other", "mcp__vantorel__run_sql") << QString()
                                             << std::optional<QString>("once");
        // The prefix has to be matched with its closing underscores; matching "mcp__vantorel"
        // alone would let this title through.
        QTest::newRow("other, another server's tool") << titled("other", "mcp__vantorelx__run_sql") << QString()
                                                      << std::optional<QString>("no");
        // The prefix counts only at the start of the title, not somewhere within it.
        QTest::newRow("other, our name inside") << titled("other", "Bash mcp__vantorel__") << QString()
                                                << std::optional<QString>("no");
        // The title is considered for "other" only. A call that says it edits is refused whatever
        // its title.
        QTest::newRow("changing kind, our own tool's title") << titled("edit", "mcp__vantorel__run_sql") << QString()
                                                            << std::optional<QString>("no");
    }
    void choosesPermissionOptions()
    {
        QFETCH(QByteArray, params);
        QFETCH(QString, updateKind);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(chooseACPPermissionOption(json(params), updateKind), expected);
    }

    // The real adapter names the call in its request and gives the kind only in its update.
    void kindAndTitleFromUpdates()
    {
        const QByteArray options = R"("options":[{"optionId":"yes","kind":"allow_once"},{"optionId":"no","kind":"reject_once"}])";
        const QJsonObject untitled = json("{\"toolCall\":{\"toolCallId\":\"t\"}," + options + "}");
        // The third argument is the title learned from updates. It counts here because the request
        // has no title of its own.
        QCOMPARE(chooseACPPermissionOption(untitled, "other", "mcp__vantorel__list_tables"), std::optional<QString>("yes"));
        QCOMPARE(chooseACPPermissionOption(untitled, "other", "Terminal"), std::optional<QString>("no"));
        const QJsonObject titled = json("{\"toolCall\":{\"toolCallId\":\"t\",\"title\":\"Write\"}," + options + "}");
        // The request's own title, "Write", comes before the one from updates, so the call is
        // refused though the update's title has the right prefix.
        QCOMPARE(chooseACPPermissionOption(titled, "other", "mcp__vantorel__run_sql"), std::optional<QString>("no"));
    }

    // handleACPMessage returns true only when the awaited response has come; its second argument
    // is that response's id. Events are added to the list passed in, and replies go out through
    // the writer given to the constructor.
    void handlesTheAgentsMessages()
    {
        QList<QJsonObject> written;
        // The writer holds a reference to the list, so the list is declared first and outlives the
        // conversation.
        ACPConversation conversation([&written](const QJsonObject &object) { written.append(object); });
        QList<Event> events;
        QVERIFY(!conversation.handleACPMessage({}, 2, events));
        // Responses: only an integer id equal to the awaited one.
        QVERIFY(!conversation.handleACPMessage(json(R"({"jsonrpc":"2.0","id":1,"result":{}})"), 2, events));
        // Neither the text "2" nor the number 2.5 on the next line may be converted or rounded to
        // 2.
        QVERIFY(!conversation.handleACPMessage(json(R"({"jsonrpc":"2.0","id":"2","result":{}})"), 2, events));
        QVERIFY(!conversation.handleACPMessage(json(R"({"jsonrpc":"2.0","id":2.5,"result":{}})"), 2, events));
        // A "method" makes this a request from the agent, even though its id equals the awaited
        // one: each side numbers its own requests. It is answered and the wait goes on.
        QVERIFY(!conversation.handleACPMessage(json(R"({"jsonrpc":"2.0","id":2,"method":"x/y"})"), 2, events));
        // An error response ends the wait too, so true doesn't mean success.
        QVERIFY(conversation.handleACPMessage(json(R"({"jsonrpc":"2.0","id":2,"error":{"message":"m"}})"), 2, events));
        // A method that isn't text doesn't make a request, so this message still counts as the
        // response.
        QVERIFY(conversation.handleACPMessage(json(R"({"jsonrpc":"2.0","id":2,"method":7})"), 2, events));
        // Another request gets an empty result with its id as sent; a notification nothing.
        QCOMPARE(written, (QList<QJsonObject> {json(R"({"jsonrpc":"2.0","id":2,"result":{}})")}));
        written.clear();
        QVERIFY(!conversation.handleACPMessage(json(R"({"jsonrpc":"2.0","method":"x/note","params":{}})"), 2, events));
        QCOMPARE(written, QList<QJsonObject> {});
        // The id is sent back as it came, even when it is an object, so that the agent can match
        // the reply.
        QVERIFY(!conversation.handleACPMessage(json(R"({"jsonrpc":"2.0","id":{"n":1},"method":"fs/read_text_file"})"), 2, events));
        QCOMPARE(written, (QList<QJsonObject> {json(R"({"jsonrpc":"2.0","id":{"n":1},"result":{}})")}));
        QCOMPARE(events, QList<Event> {});

        // A permission request's kind comes from the last update of its call.
        written.clear();
        // This update supplies the title and a first kind, "execute". With that kind the request
        // below would be cancelled, as its options hold no reject.
        QVERIFY(!conversation.handleACPMessage(
            json(R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call","toolCallId":"tc","title":"mcp__vantorel__run_sql","kind":"execute"}}})"),
            3, events));
        // Replaces the remembered kind with "other" but has no title, so the title from the first
        // update must be kept for the call to be known as our own tool.
        QVERIFY(!conversation.handleACPMessage(
            json(R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call_update","toolCallId":"tc","kind":"other"}}})"),
            3, events));
        // The request names only the call's id. Kind "other" and the remembered title together
        // give the allow_once option, "allow".
        QVERIFY(!conversation.handleACPMessage(
            json(R"({"jsonrpc":"2.0","id":0,"method":"session/request_permission","params":{"toolCall":{"toolCallId":"tc"},"options":[{"optionId":"always","kind":"allow_always"},{"optionId":"allow","kind":"allow_once"}]}})"),
            3, events));
        // Another call id, so nothing remembered for "tc" may apply. An edit with only an allow
        // option is cancelled.
        QVERIFY(!conversation.handleACPMessage(
            json(R"({"jsonrpc":"2.0","method":"session/request_permission","params":{"toolCall":{"toolCallId":"other","kind":"edit"},"options":[{"optionId":"allow","kind":"allow_once"}]}})"),
            3, events));
        // Only the tool_call made an event: the update had no final status, and permission
        // requests don't show in the chat.
        QCOMPARE(events, (QList<Event> {Event::toolStarted("tc", "mcp__vantorel__run_sql")}));
        // The id 0 must come back as 0 and not be taken for a missing id; the request without an
        // id is answered with null.
        QCOMPARE(written,
                 (QList<QJsonObject> {
                     json(R"({"jsonrpc":"2.0","id":0,"result":{"outcome":{"outcome":"selected","optionId":"allow"}}})"),
                     json(R"({"jsonrpc":"2.0","id":null,"result":{"outcome":{"outcome":"cancelled"}}})")}));
    }

    void writesRequests()
    {
        QList<QJsonObject> written;
        // The conversation is const here: sending a request needs no change to what it remembers.
        const ACPConversation conversation([&written](const QJsonObject &object) { written.append(object); });
        conversation.request(1, "initialize", QJsonObject {{"protocolVersion", 1}});
        QCOMPARE(written, (QList<QJsonObject> {json(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1}})")}));
    }

    void announcesTheServerInTheSession()
    {
        // Without a server the "mcpServers" member is left out, not sent as an empty array.
        QCOMPARE(acpSessionParameters("/tmp/f", nullptr), json(R"({"cwd":"/tmp/f"})"));
        VantorelMCPServer server(std::make_shared<MCPToolbox>(MCPToolbox::Live {}), QString("tok-1"));
        // The server must be started before the parameters are built, since their URL contains its
        // port.
        server.start();
        const QJsonObject params = acpSessionParameters("/tmp/f", &server);
        // The token passed to the constructor above has to come back in the Authorization header,
        // which is how the agent proves itself to the server.
        const QJsonObject expected {
            {"cwd", "/tmp/f"},
            {"mcpServers", QJsonArray {QJsonObject {
                               {"name", "vantorel"},
                               {"type", "http"},
                               {"url", QStringLiteral("http://127.0.0.1:%1/mcp").arg(server.port())},
                               {"headers", QJsonArray {QJsonObject {{"name", "Authorization"},
                                                                    {"value", "Bearer tok-1"}}}}}}}};
        QCOMPARE(params, expected);
        server.stop();
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after it, for
// its meta-object to be built.
VANTOREL_TEST_MAIN(ACPLinesTest)
#include "tst_acp_lines.moc"
