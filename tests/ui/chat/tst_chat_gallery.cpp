/*
 * Puts chat widgets on plain sheets, brings them into a fixed state and saves a picture of them
 * for each scheme row. The tests share one path: the _data function adds the scheme rows,
 * applySchemeRow() applies the current one and returns whether it is dark, the widgets are built,
 * and saveShot() writes the picture under a name with that flag. A test fails when a picture
 * cannot be saved or an expected widget is absent or hidden; no picture is compared with an
 * earlier one here. Whatever moves or finishes later, such as a ring's turn or a table's sort, has
 * to be held or waited for before the shot.
 */
#include "fixtures/GalleryShots.h"
#include "fixtures/IdleWorkspace.h"
#include "fixtures/TestSupport.h"

#include "core/agents/LocalAgentLocator.h"
#include "core/agents/LocalAgentProvider.h"
#include "core/ai/AnthropicProvider.h"
#include "core/ai/OllamaModelStore.h"
#include "core/ai/OllamaProvider.h"
#include "core/ai/OpenAIProvider.h"

#include "ui/chat/AssistantEmptyState.h"
#include "ui/chat/ClickToCopy.h"
#include "ui/chat/ModelPickerMenu.h"
#include "ui/chat/QueryModeControl.h"
#include "ui/chat/MarkdownProse.h"
#include "ui/chat/ResultGridView.h"
#include "ui/chat/RunningGradientBorder.h"
#include "ui/chat/TypingIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/results/DataTableView.h"

#include "core/platform/UserDefaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// A stand-in for a composer's box: the field surface the running ring goes round.
class Box : public QWidget
{
public:
    Box(double radius, QWidget *parent) : QWidget(parent), m_radius(radius) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = KitColors::isDark(this);
        // The fill comes from the palette and the outline from the scheme found at paint time, so
        // the box needs no word of the scheme from the test.
        KitPainting::roundedRect(painter, rect(), m_radius, palette().color(QPalette::Base),
                                 KitColors::separator(dark), 1);
    }

private:
    double m_radius;
};

// A user's bubble: tinted, with the room below it the badge hangs in.
QLabel *bubble(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text keeps QLabel from guessing that a message with tags is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setMargin(10);
    // A QLabel leaves its background unpainted by default; without this the Window colour set
    // below would not show.
    label->setAutoFillBackground(true);
    QPalette tinted = label->palette();
    // The accent is the light one in both schemes, at 18% opacity, so the sheet behind shows
    // through and sets the final tone.
    tinted.setColor(QPalette::Window, KitColors::withOpacity(KitColors::accent(false), 0.18));
    label->setPalette(tinted);
    return label;
}

// The providers of a machine with Claude Code installed and two local models, one unusable.
ProviderList galleryCatalogue(const OllamaModelStore &models)
{
    // The Ollama provider is handed the store's address, not a store of its own, so the caller has
    // to keep the store alive as long as the list and whatever copies it.
    return {std::make_shared<const LocalAgentProvider>(AgentProviderFields {
                QStringLiteral("claude-code"), QStringLiteral("Claude Code"), {}, {}, {}}),
            std::make_shared<const AnthropicProvider>(), std::make_shared<const OpenAIProvider>(),
            std::make_shared<const OllamaProvider>(OllamaProviderOptions {.store = &models})};
}

void addLocalModels(OllamaModelStore &models)
{
    // The new list goes in together with what beginDiscovery() returned for it. The two models
    // differ in their last field, so the menu with the local models shows one of each kind.
    models.replaceModels(models.beginDiscovery(),
                         {OllamaModelInfo {QStringLiteral("llama3.1:8b"), 131072, true},
                          OllamaModelInfo {QStringLiteral("gemma:2b"), 8192, false}});
}

} // namespace

// Qt Test runs a slot once for each row that the function of the same name ending in _data adds,
// so both schemes go through the same code.
class ChatGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void indicators_data() { test::addSchemeRows(); }

    void indicators()
    {
        // Applied before any widget is made, so the widgets start out in the scheme, and the
        // result picks the matching ring colour below.
        const bool dark = test::applySchemeRow();
        QWidget sheet;
        sheet.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&sheet);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(18);
        auto *large = new Box(24, &sheet);
        large->setFixedSize(460, 96);
        auto *docked = new Box(20, &sheet);
        docked->setFixedSize(360, 64);
        auto *user = bubble(QStringLiteral("How many orders shipped last week?"), &sheet);
        auto *empty = new AssistantEmptyState(&sheet);
        column->addWidget(large);
        column->addWidget(docked);
        column->addWidget(user, 0, Qt::AlignRight);
        // The badge hangs below the user's bubble, so the gap there has to be larger than the
        // column's own spacing or the badge would cover the next widget.
        column->addSpacing(12);
        column->addWidget(new TypingIndicator(&sheet));
        column->addWidget(empty);
        const QColor theme = KitColors::systemPurple(dark);
        // A ring takes the same radius as its box, 24 here and 20 for the docked one, or its
        // corners would not follow the box's.
        auto *largeRing = new RunningGradientBorder(large, theme, 24, 2, 70);
        auto *dockedRing = new RunningGradientBorder(docked, theme, 20, 1.5, 70);
        auto *copier = new ClickToCopy(user, user->text(), ClickToCopyTiming {60000, 0, 0});
        sheet.resize(520, 460);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));

        // Held where the band shows best, so both shots look alike.
        for (RunningGradientBorder *ring : {largeRing, dockedRing}) {
            // Paused first, so the time set next stays put. A tenth of the duration is the same
            // part of the turn for both rings.
            ring->turn()->pause();
            ring->turn()->setCurrentTime(ring->turn()->duration() / 10);
        }
        // Called directly instead of through a click. The badge must be up at once, since nothing
        // waits between this and the shot.
        copier->copy();
        QVERIFY(copier->badge()->isVisible());
        QVERIFY(test::saveShot(sheet, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("chat-indicators"), dark));
    }

    void menus_data() { test::addSchemeRows(); }

    // Both chat menus open: the query mode's, and the model menu with a provider's models.
    void menus()
    {
        const bool dark = test::applySchemeRow();
        // Declared before the catalogue and the row that use it, so it is destroyed after them.
        OllamaModelStore models;
        addLocalModels(models);
        const ProviderList catalogue = galleryCatalogue(models);
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        QWidget row;
        row.setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(&row);
        auto *mode = new QueryModeControl(workspace, nullptr, &row);
        // The lambda holds its own copy of the list, so the picker gets the same providers
        // whenever it asks.
        auto *picker = new ModelPickerMenu(
            QStringLiteral("ollama"), QStringLiteral("llama3.1:8b"), nullptr, nullptr, &row,
            {[catalogue] { return catalogue; }, localAgentProviderIDs()});
        layout->addStretch();
        layout->addWidget(mode);
        layout->addWidget(picker);
        row.resize(360, 40);
        // Set after the control is made, so the control has to follow the state's change for the
        // shots to show auto-run on.
        workspace->setAiAutoRun(true);
        const QString dir = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);
        QVERIFY(test::saveShot(row, dir, QStringLiteral("chat-menu-faces"), dark));

        // popup() returns at once, where exec() would block the test until the menu closed.
        mode->popupMenu()->popup(mode->mapToGlobal(QPoint(0, mode->height())));
        QVERIFY(
            test::saveShot(*mode->popupMenu(), dir, QStringLiteral("chat-query-mode-menu"), dark));
        mode->popupMenu()->hide();

        QMenu *top = picker->popupMenu();
        top->popup(picker->mapToGlobal(QPoint(0, picker->height())));
        QVERIFY(test::saveShot(*top, dir, QStringLiteral("chat-model-menu"), dark));
        // The submenu is found by its object name, which is the provider's id given to the picker
        // above.
        QMenu *local = top->findChild<QMenu *>(QStringLiteral("ollama"));
        QVERIFY(local);
        // Opened by hand at the top menu's right edge. The top menu stays open until the submenu
        // is hidden again.
        local->popup(top->mapToGlobal(QPoint(top->width(), 0)));
        QVERIFY(test::saveShot(*local, dir, QStringLiteral("chat-model-local-models"), dark));
        local->hide();
        top->hide();
    }

    void markdownProse_data() { test::addSchemeRows(); }

    // An answer with every kind of block, its table sorted descending by a column of numbers.
    void markdownProse()
    {
        const bool dark = test::applySchemeRow();
        QTemporaryDir dir;
        // Kept in a temporary folder, so column widths stored by another run cannot change the
        // picture.
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        QWidget sheet;
        sheet.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&sheet);
        column->setContentsMargins(24, 24, 24, 24);
        auto *prose = new MarkdownProse(defaults, &sheet, MarkdownProse::Options {0ms, {}, {}});
        column->addWidget(prose);
        column->addStretch(1);
        // The East row is one cell short, and the numbered items go from 1 to 10, which needs a
        // wider mark. The tags and the entity have to show as typed.
        prose->setText(QStringLiteral(
            "# Orders last week\n"
            "Shipped orders rose **12%** to *1,284*, mostly from `region = 'north'`; see "
            "[the dashboard](https://example.com/board) and ~~old~~ new targets. Tags like "
            "<b>this</b> and &amp; stay as written.\n"
            "## By region\n"
            "- North led with a long line that wraps onto a second line under its own text, and "
            "keeps going for a while longer "
            "not under the bullet\n"
            "- South and East followed\n"
            "1. Check the **late** shipments\n"
            "10. Then the returns\n"
            "| region | orders | share |\n"
            "|---|---:|:---:|\n"
            "| North | 512 | 40% |\n"
            "| South | 9 | 1% |\n"
            "| East | 100 |\n"
            "| West | 663 | 52% |\n"
            "### Notes\n"
            "#### Smaller heading\n"
            "That is all for now."));
        sheet.resize(560, 760);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *grid = prose->findChild<ResultGridView *>();
        QVERIFY(grid);
        // Made before the sort starts, so that its end cannot be missed.
        QSignalSpy ended(grid, &ResultGridView::sortingEnded);
        // Digits compare by value, so the descending order is 663, 512, 100, 9; compared as text,
        // 9 would come first.
        grid->setSort(SortKey {QStringLiteral("orders"), SortDirection::desc, false});
        QTRY_VERIFY(!ended.isEmpty());
        // Fitted by a direct call once the rows are in place, so the shot does not depend on when
        // a delayed fit would run.
        grid->dataTable()->applyAutoFit();
        QVERIFY(test::saveShot(sheet, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("markdown-prose"), dark));
    }
};

VANTOREL_WIDGET_TEST_MAIN(ChatGallery)
#include "tst_chat_gallery.moc"
