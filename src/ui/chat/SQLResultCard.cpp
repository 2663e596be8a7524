/*
 * Builds the card's areas once, in the constructor, and from then on only shows, hides and refills
 * them. Clicks and the shortcut go to m_run; its changed signal comes back to refresh(), which
 * reads the proposal's run state and decides what shows. A write takes a detour:
 * writeConfirmationRequested opens a question, and the answer goes back through
 * answerWriteConfirmation(). The first time the card is shown is reported to m_run as well.
 */
#include "SQLResultCard.h"

#include "SQLCardParts.h"
#include "SQLCardSuccessView.h"
#include "SQLCardEditor.h"
#include "SQLRunButton.h"
#include "ui/app/ShortcutDisplayText.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitConfirmation.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

using SQLCardParts::borderlessButton;
using SQLCardParts::kSymbolPixels;
using SQLCardParts::secondaryText;

// The key named here and the one bound in attachShortcut() are written separately, so a change to
// one has to be made in the other too.
QString runHint()
{
    Shortcut shortcut;
    shortcut.command = true;
    shortcut.key = QStringLiteral("return");
    return shortcutDisplayText(shortcut);
}

} // namespace

SQLResultCard::SQLResultCard(SQLCardRun::Inputs inputs, ConnectionTheme theme, QWidget *parent)
    : SQLResultCard(std::move(inputs), std::move(theme), SQLCardHost(), parent)
{ }

SQLResultCard::SQLResultCard(SQLCardRun::Inputs inputs, ConnectionTheme theme, SQLCardHost host,
                             QWidget *parent)
    : QWidget(parent), m_run(std::move(inputs)), m_theme(std::move(theme))
{
    // The full width offered, and no taller than its rows.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *stack = new QVBoxLayout(this);
    const int padding = m_run.inputs().compact ? 8 : 12;
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(8);

    m_runButton = new SQLRunButton(m_theme, this);
    m_runButton->setObjectName(QStringLiteral("SQLCardRunButton"));
    connect(m_runButton, &QAbstractButton::clicked, &m_run, &SQLCardRun::runDraft);
    stack->addWidget(m_runButton, 0, Qt::AlignLeft);

    m_editorSlot = new QVBoxLayout;
    m_editorSlot->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_editorSlot);

    m_runningRow = buildRunningRow();
    m_manualFailure = buildManualFailure();
    m_fixingRow = buildFixingRow();
    // The demonstration's rows are canned, whatever the connection: the card says so.
    m_exampleNote = secondaryText(kExampleNote, KitFonts::kCaption, this);
    m_exampleNote->setObjectName(QStringLiteral("SQLCardExampleNote"));
    // A layout cannot be hidden by itself, so the success slot sits in a widget that refresh() can
    // hide with one call.
    m_success = new QWidget(this);
    m_successSlot = new QVBoxLayout(m_success);
    m_successSlot->setContentsMargins(0, 0, 0, 0);
    // The order here is the order on the card. A box layout gives hidden widgets no room, so
    // whichever areas refresh() shows close up under the editor.
    for (QWidget *area : std::initializer_list<QWidget *> {m_runningRow, m_manualFailure,
                                                           m_fixingRow, m_exampleNote, m_success})
        stack->addWidget(area);
    // Both views work on the card's own m_run, so a run started from any of them reaches the same
    // state.
    m_editor = new SQLCardEditor(m_run, m_theme, host, this);
    m_editorSlot->addWidget(m_editor);
    m_successView = new SQLCardSuccessView(m_run, m_theme, host, m_success);
    m_successSlot->addWidget(m_successView);

    // Connected only now because refresh() dereferences every area and the editor; a signal that
    // arrived earlier would meet null pointers.
    connect(&m_run, &SQLCardRun::changed, this, &SQLResultCard::refresh);
    // refresh() also reads the editor's showsRunAgain(), so the editor's signal has to lead there
    // as well as the run's.
    connect(m_editor, &SQLCardEditor::runGroupChanged, this, &SQLResultCard::refresh);
    connect(&m_run, &SQLCardRun::writeConfirmationRequested, this, &SQLResultCard::askToWrite);
    // No signal has come yet, so this call gives the areas their first visibility.
    refresh();
}

QWidget *SQLResultCard::buildRunningRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("SQLCardRunningRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new KitBusyIndicator(12, row));
    line->addWidget(secondaryText(QStringLiteral("Finding your answer…"), KitFonts::kCallout, row));
    line->addStretch(1);
    m_cancel = borderlessButton(QStringLiteral("Cancel"), QStringLiteral("stop.fill"),
                                KitFonts::kCallout, row);
    m_cancel->setToolTip(QStringLiteral("Cancel query"));
    connect(m_cancel, &QToolButton::clicked, &m_run, &SQLCardRun::cancelRun);
    line->addWidget(m_cancel);
    return row;
}

// The server's words, as they came: never read as markup, and the user can copy them.
QLabel *SQLResultCard::serverWordsLabel(const QString &name, QWidget *parent)
{
    QLabel *label = secondaryText(QString(), KitFonts::kCaption, parent);
    label->setObjectName(name);
    label->setFont(KitFonts::monospaced(KitFonts::kCaption));
    // Wrapping lets a long message take more lines rather than more width.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// The failure box that offers "Run again". buildFixingRow() makes its counterpart, and refresh()
// shows at most one of the two.
QWidget *SQLResultCard::buildManualFailure()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("SQLCardQueryFailed"));
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    const QColor orange = KitColors::systemOrange(KitColors::isDark(this));
    auto *symbol = new KitSymbolView(QStringLiteral("exclamationmark.triangle.fill"),
                                     kSymbolPixels, box);
    symbol->setColor(orange);
    titleRow->addWidget(symbol);
    QLabel *title = KitText::plainLabel(QStringLiteral("Query failed"), box);
    title->setFont(KitFonts::system(KitFonts::kCallout, QFont::Medium));
    // A label draws its text in the palette's WindowText colour; the palette is changed in a copy
    // and set back, which leaves its other roles as they were.
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, orange);
    title->setPalette(palette);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    stack->addLayout(titleRow);

    // Starts empty; refresh() fills it when a failure belongs in this box.
    m_failureMessage = serverWordsLabel(QStringLiteral("SQLCardFailureMessage"), box);
    stack->addWidget(m_failureMessage);

    m_runAgain = borderlessButton(QStringLiteral("Run again"), QStringLiteral("arrow.clockwise"),
                                  KitFonts::kCaption, box);
    connect(m_runAgain, &QToolButton::clicked, &m_run, &SQLCardRun::runTapped);
    stack->addWidget(m_runAgain, 0, Qt::AlignLeft);
    return box;
}

// Stands in for the failure box while a fix is expected, so it has its own label for the server's
// message and no button to run again.
QWidget *SQLResultCard::buildFixingRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("SQLCardFixing"));
    auto *stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    auto *symbol = new KitSymbolView(QStringLiteral("wrench.and.screwdriver"), kSymbolPixels, row);
    symbol->setTone(KitSymbolView::Tone::Secondary);
    line->addWidget(symbol);
    line->addWidget(secondaryText(QStringLiteral("This query didn't run — fixing it…"),
                                  KitFonts::kCallout, row));
    line->addStretch(1);
    stack->addLayout(line);
    // The error stays on the card while the fix is on its way.
    m_fixingMessage = serverWordsLabel(QStringLiteral("SQLCardFixingMessage"), row);
    stack->addWidget(m_fixingMessage);
    return row;
}

SQLResultCard::~SQLResultCard()
{
    // The shortcut is a child of the chat view, not of the card. If the view was destroyed first,
    // the QPointer is already null and the delete does nothing.
    delete m_shortcut;
}

void SQLResultCard::attachShortcut(QWidget *chatView)
{
    // A second call moves the shortcut to the new view: the old one goes first, so a card holds at
    // most one.
    delete m_shortcut;
    m_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), chatView);
    m_shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_shortcut, &QShortcut::activated, this, &SQLResultCard::runFromShortcut);
    // The key hint and the shortcut's enabled state both depend on m_shortcut, which has just
    // changed; a new QShortcut starts out enabled.
    refreshRunRow();
}

void SQLResultCard::runFromShortcut()
{
    // Asks for the row afresh, since the shortcut's enabled flag only dates from the last
    // refreshRunRow().
    const SQLCardRun::RunRow row = m_run.runRow();
    if (row.shown && row.shortcut && row.enabled)
        m_run.runDraft();
}

// Derives the whole card from the run's present state, so it can be called again at any time. When
// the state is neither running, successful nor failed, the running row, both failure areas and the
// success area are all hidden.
void SQLResultCard::refresh()
{
    refreshRunRow();
    const RunState &state = m_run.proposal()->run();
    const bool manual = m_run.inputs().manual;
    m_runningRow->setVisible(state.isRunning());
    m_exampleNote->setVisible(m_run.proposal()->demo());
    m_success->setVisible(state.isSuccess());
    // Null unless the run failed; both failure areas hang on it.
    const auto *failed = std::get_if<RunState::Failed>(&state.value);
    // A proposal's failure that no follow-up took shows itself as a typed statement's does.
    const bool fixing = !manual && (!m_run.inputs().proposed || m_run.proposal()->observed());
    // For a failed run, a manual statement gets the failure box. One that is neither manual nor
    // proposed gets the fixing row. A proposed one gets the failure box until observed() is true,
    // then the fixing row.
    m_manualFailure->setVisible(failed && !fixing);
    m_fixingRow->setVisible(failed && fixing);
    // Only the label in the visible area is filled; the other keeps its old text, unseen.
    if (failed)
        KitText::setPlainText(fixing ? m_fixingMessage : m_failureMessage, failed->message);
    // One "Run again" on a failed card: the open editor's, else the failure view's.
    m_runAgain->setVisible(!m_editor->showsRunAgain());
}

void SQLResultCard::refreshRunRow()
{
    const SQLCardRun::RunRow row = m_run.runRow();
    m_runButton->setVisible(row.shown);
    m_runButton->setEnabled(row.enabled);
    // The hint promises the key, so it shows only where a chat view answers it.
    const bool keyWorks = m_shortcut && row.shown && row.shortcut && row.enabled;
    m_runButton->setLook(row.prominent, row.symbol, row.title,
                         keyWorks ? runHint() : QString());
    // When two enabled shortcuts in one view share a key, Qt emits activatedAmbiguously instead of
    // activated. A card that cannot run therefore keeps its own disabled and leaves the key to the
    // others.
    if (m_shortcut)
        m_shortcut->setEnabled(keyWorks);
}

void SQLResultCard::askToWrite()
{
    // One question at a time: a request that comes while the box is open is dropped.
    if (m_confirmation)
        return;
    const KitQuestion question {SQLCardRun::kConfirmTitle, SQLCardRun::kConfirmMessage,
                                SQLCardRun::kConfirmButton, true};
    m_confirmation = kitAskToConfirm(this, question, [this](bool confirmed) {
        // Cleared before the answer is passed on, so that a new request raised by that answer is
        // not turned away by the check above.
        m_confirmation = nullptr;
        m_run.answerWriteConfirmation(confirmed);
    });
}

void SQLResultCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the card is shown again, but the run hears only of the
    // first.
    if (m_shownOnce)
        return;
    // Set before the call, so a show event raised from within it cannot report a second time.
    m_shownOnce = true;
    m_run.cameOnScreen();
}

// Paints only the card's own surface; Qt paints child widgets after their parent, so they land on
// top.
void SQLResultCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KitPainting::resultCard(painter, rect(), m_run.inputs().compact ? 10 : 14,
                            KitColors::isDark(this));
}

} // namespace vantorel
