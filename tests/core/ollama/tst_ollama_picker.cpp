#include "fixtures/TestSupport.h"

#include "core/ai/OllamaPickerItems.h"

using namespace vantorel;

namespace {

OllamaModelInfo model(const char *name, bool tools, std::optional<qint64> context = std::nullopt)
{
    return {QString::fromUtf8(name), context, tools};
}

QStringList namesOf(const QList<OllamaPickerItem> &items)
{
    QStringList names;
    for (const OllamaPickerItem &item : items)
        names.append(item.displayName);
    return names;
}

} // namespace

Q_DECLARE_METATYPE(vantorel::OllamaModelInfo)
Q_DECLARE_METATYPE(QList<vantorel::OllamaModelInfo>)

class OllamaPickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installedItemsAndSuggestions_data()
    {
        QTest::addColumn<QList<OllamaModelInfo>>("installed");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("tested");
        QTest::addColumn<QStringList>("suggested");

        QTest::newRow("tested model installed")
            << QList {model("qwen3-coder:30b", true, 262144)} << QStringList {"qwen3-coder:30b"}
            << QStringList {"qwen3-coder:30b"} << QStringList {};
        QTest::newRow("only a model without tools")
            << QList {model("llama3:8b", false, 8192)} << QStringList {"llama3:8b"}
            << QStringList {} << QStringList {"qwen3-coder"};
        QTest::newRow("compatible first, then by name")
            << QList {model("a:1", false), model("b:1", true), model("c:1", true)}
            << QStringList {"b:1", "c:1", "a:1"} << QStringList {} << QStringList {"qwen3-coder"};
        QTest::newRow("upper case sorts before lower case")
            << QList {model("alpha", true), model("Zed", true)} << QStringList {"Zed", "alpha"}
            << QStringList {} << QStringList {"qwen3-coder"};
        // The recommendation is hidden by its base name, compatible or not.
        QTest::newRow("tested name without tools")
            << QList {model("qwen3-coder", false)} << QStringList {"qwen3-coder"}
            << QStringList {"qwen3-coder"} << QStringList {};
        QTest::newRow("nothing installed") << QList<OllamaModelInfo> {} << QStringList {}
                                           << QStringList {} << QStringList {"qwen3-coder"};
    }

    void installedItemsAndSuggestions()
    {
        QFETCH(QList<OllamaModelInfo>, installed);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, tested);
        QFETCH(QStringList, suggested);
        const QList<OllamaPickerItem> items = OllamaPicker::installedItems(installed);
        QCOMPARE(namesOf(items), rows);
        QStringList testedRows;
        for (const OllamaPickerItem &item : items) {
            QCOMPARE(item.id, QStringLiteral("installed:") + item.displayName);
            QVERIFY(item.pullCommand.isEmpty());
            if (item.tested)
                testedRows.append(item.displayName);
        }
        QCOMPARE(testedRows, tested);
        QCOMPARE(OllamaPicker::hasUntested(items), testedRows.size() < items.size());
        const QList<OllamaPickerItem> suggestions = OllamaPicker::suggestedItems(installed);
        QCOMPARE(namesOf(suggestions), suggested);
        for (const OllamaPickerItem &item : suggestions) {
            QCOMPARE(item.id, QStringLiteral("suggest:qwen3-coder"));
            QCOMPARE(item.pullCommand, QStringLiteral("ollama pull qwen3-coder"));
            QCOMPARE(item.size, std::optional<QString>(QStringLiteral("~19 GB")));
            QVERIFY(item.tested);
            QVERIFY(!item.isSelectable());
        }
    }

    void selectableRows_data()
    {
        QTest::addColumn<OllamaModelInfo>("info");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<QString>("reason");
        QTest::newRow("tools, large context") << model("m", true, 262144) << true << QString();
        QTest::newRow("tools, no context") << model("m", true) << true << QString();
        QTest::newRow("tools, 4096") << model("m", true, 4096) << true << QString();
        QTest::newRow("tools, 2048")
            << model("m", true, 2048) << false << QStringLiteral("Context too small (2k)");
        QTest::newRow("no tools") << model("m", false, 32768) << false
                                  << QStringLiteral("No tool calling");
    }

    void selectableRows()
    {
        QFETCH(OllamaModelInfo, info);
        QFETCH(bool, selectable);
        QFETCH(QString, reason);
        const OllamaPickerItem item = OllamaPicker::installedItems({info}).constFirst();
        QCOMPARE(item.isSelectable(), selectable);
        QCOMPARE(item.isSelected(QStringLiteral("m")), selectable);
        QCOMPARE(info.incompatibilityReason().value_or(QString()), reason);
    }

    void selectionRepair_data()
    {
        QTest::addColumn<QList<OllamaModelInfo>>("returned");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("repaired");
        const QList<OllamaModelInfo> abc {model("a:1", false), model("b:1", true),
                                          model("c:1", true)};
        QTest::newRow("compatible selection stays") << abc << "c:1"
                                                    << "c:1";
        QTest::newRow("gone selection: first compatible") << abc << "old:1"
                                                          << "b:1";
        QTest::newRow("incompatible selection replaced") << abc << "a:1"
                                                         << "b:1";
        QTest::newRow("empty selection filled") << abc << ""
                                                << "b:1";
        QTest::newRow("nothing compatible") << QList {model("a:1", false)} << "a:1"
                                            << "";
    }

    void selectionRepair()
    {
        QFETCH(QList<OllamaModelInfo>, returned);
        QFETCH(QString, selected);
        QFETCH(QString, repaired);
        QCOMPARE(OllamaPicker::repairedSelection(returned, selected), repaired);
    }

    void contextAndSizes()
    {
        QCOMPARE(OllamaPicker::contextText(32768), QStringLiteral("32k context"));
        QCOMPARE(OllamaPicker::contextText(40960), QStringLiteral("40k context"));
        QCOMPARE(OllamaPicker::contextText(5000), QStringLiteral("4k context"));
        QCOMPARE(OllamaPicker::contextText(262144), QStringLiteral("256k context"));
        QCOMPARE(OllamaPicker::scrollHeight(3), std::nullopt);
        QCOMPARE(OllamaPicker::scrollHeight(4), std::optional<int>(186));
        QCOMPARE(OllamaPicker::scrollHeight(500), std::optional<int>(186));
        QCOMPARE(OllamaPicker::scrollHeight(3, {2, 40, 4}), std::optional<int>(84));
    }

    void baseNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::newRow("tagged") << "qwen3-coder:30b"
                                << "qwen3-coder";
        QTest::newRow("plain") << "qwen3-coder"
                               << "qwen3-coder";
        QTest::newRow("leading colon") << ":latest"
                                       << "latest";
        QTest::newRow("colons only") << "::"
                                     << "";
    }

    void baseNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QCOMPARE(OllamaConfig::baseName(name), base);
    }
};

VANTOREL_TEST_MAIN(OllamaPickerTest)
#include "tst_ollama_picker.moc"
