/*
 * Checks that connectionThemeOf finds a connection in a list by its id and gives its theme, and
 * gives the default theme when no entry has that id. The connections are built in memory by a
 * helper that varies the theme alone.
 */
#include "core/chat/ChatViewRules.h"
#include "core/store/Connection.h"

#include <QtTest>

using namespace vantorel;

namespace {

std::unique_ptr<Connection> sqliteConnection(const QString &themeID)
{
    auto connection = std::make_unique<Connection>(QStringLiteral("shop"), DatabaseEngine::sqlite,
                                                   QString(), 0, QString(), QString(),
                                                   SSLMode::prefer, false, QString());
    connection->setThemeID(themeID);
    return connection;
}

} // namespace

class ChatViewRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectionTheme()
    {
        const auto other = sqliteConnection(QStringLiteral("emerald"));
        // Kept alive though later calls leave it out of the list, so that its id is still there to
        // look up and match nothing.
        const auto shown = sqliteConnection(QStringLiteral("violet"));
        QCOMPARE(connectionThemeOf({other.get(), shown.get()}, shown->id()).id,
                 QStringLiteral("violet"));
        // A connection whose row is gone is shown in the default theme.
        QCOMPARE(connectionThemeOf({other.get()}, shown->id()).id, QStringLiteral("default"));
        QCOMPARE(connectionThemeOf({}, shown->id()).id, QStringLiteral("default"));
    }
};

QTEST_GUILESS_MAIN(ChatViewRulesTest)
#include "tst_chat_view_rules.moc"
