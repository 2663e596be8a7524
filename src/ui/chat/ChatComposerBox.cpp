/*
 * Puts a question field and a SQL editor on one rounded surface and shows the one that fits the
 * workspace's composer mode. Both texts leave through ComposerActions, and an input is emptied
 * only when the action returns true. News comes back as signals: a mode change swaps the rows, a
 * streaming change gives the round button its other role, and a refused question returns to the
 * field. The setters for size, look and theme push their values into the child widgets and drop
 * the cached shadow, which the next paint builds again. Moving the keyboard focus is tried several
 * times, with the conditions gathered afresh for each try.
 */
#include "ChatComposerBox.h"

#include "ChatAskField.h"
#include "ComposerButtons.h"
#include "InlineSuggestionList.h"
#include "RunningGradientBorder.h"

#include "core/chat/ComposerActions.h"
#include "core/editor/SQLCompletionController.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/app/ShortcutDisplayText.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

namespace vantorel {

namespace {

using namespace std::chrono_literals;

constexpr std::array kFocusAttempts {0ms, 120ms, 300ms, 600ms, 1000ms};
constexpr double kShadowOpacity = 0.22;

// The soft shadow under the large box and under the pane's.
struct ShadowLook
{
    // shadowMargins() reads both values as well, so a larger blur or offset also widens the room
    // kept around the surface.
    int blur;
    int offsetY;
};
constexpr ShadowLook kLargeShadow {12, 4};
constexpr ShadowLook kPaneShadow {7, 2};
constexpr double kBorderSpeed = 70;

// The surface, the running border and the shadow all take their radius from here, so the three
// outlines stay on top of each other.
double cornerRadius(bool large)
{
    return large ? 24 : 20;
}

// Three box blurs of the alpha channel in each direction, close to a Gaussian of the radius.
void blurAlpha(QImage &image, int radius)
{
    // The window reaches box pixels to each side: a radius of 12 gives 6 and a window of 13
    // pixels, a radius of 7 gives 3 and a window of 7. The lower bound of 1 keeps a tiny radius
    // from blurring nothing.
    const int box = std::max(1, radius / 2);
    const int width = image.width();
    const int height = image.height();
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        // Holds the line's old values, since the pixels are overwritten while later windows still
        // need them.
        std::vector<int> alpha(static_cast<size_t>(length));
        for (int line = 0; line < lines; ++line) {
            auto pixel = [&](int at) -> QRgb & {
                const int x = horizontal ? at : line;
                const int y = horizontal ? line : at;
                // The cast needs an image with 32 bits per pixel, which shadowImage() provides.
                return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
            };
            for (int at = 0; at < length; ++at)
                alpha[size_t(at)] = qAlpha(pixel(at));
            int sum = 0;
            // The sum for the window centred on pixel 0. Places outside the line count as
            // transparent, so the shadow thins out towards the image's edges.
            for (int at = -box; at <= box; ++at)
                sum += at >= 0 && at < length ? alpha[size_t(at)] : 0;
            for (int at = 0; at < length; ++at) {
                const int value = sum / (2 * box + 1);
                // Black is a valid premultiplied colour at every alpha, so only the alpha has to
                // be worked out.
                pixel(at) = qRgba(0, 0, 0, value);
                // Slides the window by one pixel instead of adding it up again. With a box of 6,
                // going from pixel 10 to 11 drops pixel 4 and takes in pixel 17.
                const int leaving = at - box;
                const int entering = at + box + 1;
                sum -= leaving >= 0 ? alpha[size_t(leaving)] : 0;
                sum += entering < length ? alpha[size_t(entering)] : 0;
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

// The box's shadow for a surface of that size, as a tinted image the size of the whole box.
QImage shadowImage(const QSize &boxSize, const QRect &surface, double radius, const QColor &color,
                   ShadowLook look)
{
    QImage image(boxSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before blurAlpha() writes to the pixels directly.
        QPainter painter(&image);
        KitPainting::roundedRect(painter, QRectF(surface.translated(0, look.offsetY)), radius,
                                 Qt::black);
    }
    blurAlpha(image, look.blur);
    QPainter tint(&image);
    // SourceIn replaces the black with the colour and multiplies the two alphas: at an opacity of
    // 0.22, a blurred alpha of 128 ends near 28.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image.rect(), color);
    return image;
}

// White, or grey in dark appearance; the pane's box takes the window's own background.
QColor surfaceFill(const QWidget *widget, bool windowFill)
{
    if (windowFill)
        return widget->palette().color(QPalette::Window);
    return KitColors::isDark(widget) ? QColor::fromRgbF(0.17f, 0.17f, 0.17f) : QColor(Qt::white);
}

// The rounded surface the inputs sit on, with a hairline.
class ComposerSurface : public QWidget
{
public:
    ComposerSurface(bool large, QWidget *parent) : QWidget(parent), m_large(large)
    {
        setObjectName(QStringLiteral("composerSurface"));
    }
    void setLarge(bool large)
    {
        m_large = large;
        update();
    }
    void setWindowFill(bool windowFill)
    {
        m_windowFill = windowFill;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool dark = KitColors::isDark(this);
        const QColor fill = surfaceFill(this, m_windowFill);
        const QColor stroke = dark ? KitColors::withOpacity(Qt::white, 0.1)
                                   : QColor::fromRgbF(0.886f, 0.91f, 0.89f);
        // Blitted: the running border's every step repaints the stretch of the edge under it.
        KitPainting::cachedRoundedRect(painter, QRectF(rect()), cornerRadius(m_large), fill, stroke,
                                       1);
    }

private:
    bool m_large;
    bool m_windowFill = false;
};

// The hairline between the suggestions and the input, 4 below the list and 10 above the input.
class SuggestionDivider : public QWidget
{
public:
    // 15 is the 4 above the line, the line's own 1 and the 10 below it; the offset in paintEvent()
    // belongs to the same sum.
    explicit SuggestionDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(15); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 4, width(), 1), KitColors::separator(KitColors::isDark(this)));
    }
};

QString sendHelpText()
{
    Shortcut send;
    send.key = QStringLiteral("return");
    return QStringLiteral("Send (%1)").arg(shortcutDisplayText(send));
}

} // namespace

// The surface comes first because the border and both rows are built on it. The rows and the
// shortcut must exist before applySize() and showMode() run, as these two reach into them without
// null checks.
ChatComposerBox::ChatComposerBox(ComposerActions &actions, const ConnectionTheme &theme, bool large,
                                 QWidget *parent)
    : QWidget(parent), m_actions(actions), m_theme(theme), m_large(large)
{
    setObjectName(QStringLiteral("chatComposerBox"));
    m_surface = new ComposerSurface(large, this);
    m_border = new RunningGradientBorder(m_surface, themeColor(), cornerRadius(large),
                                         large ? 2 : 1.5, kBorderSpeed);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(m_surface);
    auto *inner = new QVBoxLayout(m_surface);
    inner->setSpacing(0);
    m_askRow = buildAskRow();
    m_sqlInput = buildSQLInput();
    inner->addWidget(m_askRow);
    inner->addWidget(m_sqlInput);

    m_submitShortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Return), this);
    // Limits the key to a focus inside the box; the default context would let it fire from
    // anywhere in the window.
    m_submitShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_submitShortcut, &QShortcut::activated, this, &ChatComposerBox::submitSQL);

    WorkspaceState &state = actions.state();
    connect(&state, &WorkspaceState::composerModeChanged, this, &ChatComposerBox::showMode);
    connect(&actions, &ComposerActions::focusRequested, this, &ChatComposerBox::scheduleFocus);
    connect(&actions, &ComposerActions::sendRefused, this, &ChatComposerBox::takeBackRefused);
    // Streaming starts and ends without an edit in the field, so textChanged alone would leave the
    // button in its old role.
    connect(&actions.chat(), &ChatStore::isStreamingChanged, this,
            &ChatComposerBox::refreshAskButton);
    applySize();
    showMode();
}

ChatComposerBox::~ChatComposerBox() = default;

QWidget *ChatComposerBox::buildAskRow()
{
    auto *row = new QWidget(m_surface);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_askField = new ChatAskField(row);
    m_sendButton = new ComposerSendButton(m_theme, row);
    layout->addWidget(m_askField, 1, Qt::AlignVCenter);
    layout->addWidget(m_sendButton, 0, Qt::AlignVCenter);
    connect(m_askField, &ChatAskField::sendRequested, this, &ChatComposerBox::sendInput);
    connect(m_askField, &QPlainTextEdit::textChanged, this, &ChatComposerBox::refreshAskButton);
    connect(m_sendButton, &QAbstractButton::clicked, this, [this] {
        // The role is read at the click, so one connection serves both jobs; refreshAskButton()
        // sets it from the streaming state.
        if (m_sendButton->role() == ComposerSendButton::Role::stop)
            m_actions.chat().stop();
        else
            sendInput();
    });
    return row;
}

// Stacks the suggestions, the divider and the editor's row. The completion controller is made
// first because the list and the editor share it: what the editor completes shows in the list
// above it.
QWidget *ChatComposerBox::buildSQLInput()
{
    auto *input = new QWidget(m_surface);
    auto *column = new QVBoxLayout(input);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_completion = new SQLCompletionController(this);
    m_suggestions = new InlineSuggestionList(m_completion, themeColor(), m_large ? 7 : 6, input);
    m_divider = new SuggestionDivider(input);
    m_divider->setObjectName(QStringLiteral("composerSuggestionDivider"));
    column->addWidget(m_suggestions);
    column->addWidget(m_divider);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // The holder carries the fixed height and the editor fills it, so the placeholder can lie over
    // the editor as a second child outside the layout.
    m_editorHolder = new QWidget(input);
    auto *holder = new QVBoxLayout(m_editorHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    m_sqlEditor = new SQLEditor(m_editorHolder);
    holder->addWidget(m_sqlEditor);
    m_sqlEditor->setSchemaStore(m_actions.state().schemaStore());
    m_sqlEditor->setMinimalChrome(true);
    m_sqlEditor->setAutoFocus(true);
    m_sqlEditor->setCompletionController(m_completion);
    // The range is ignored: a run request from the editor submits the whole text, like the button
    // and the shortcut.
    m_sqlEditor->setOnRunStatement([this](TextRange) { submitSQL(); });
    m_sqlEditor->setSavedQueriesProvider([this] { return m_actions.savedQuerySummaries(); });
    m_sqlEditor->setOnRecallHistory([this] { return m_actions.latestManualSQL(); });
    m_sqlEditor->setOnContentHeightChange(
        [this](double height) { reportSQLContentHeight(height); });
    // Made after the editor, and so stacked above it.
    m_sqlPlaceholder = new QLabel(QStringLiteral("SELECT * FROM …"), m_editorHolder);
    m_sqlPlaceholder->setObjectName(QStringLiteral("composerSQLPlaceholder"));
    // Clicks on the placeholder go through to the editor beneath, which would otherwise not get
    // them.
    m_sqlPlaceholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sqlPlaceholder->setFont(KitFonts::monospaced(13));
    m_sqlPlaceholder->move(0, 0);
    m_runButton = new ComposerRunButton(m_theme, input);
    row->addWidget(m_editorHolder, 1, Qt::AlignVCenter);
    row->addWidget(m_runButton, 0, Qt::AlignVCenter);
    column->addLayout(row);

    connect(m_sqlEditor, &SQLEditor::textEdited, this, [this](const QString &text) {
        m_sqlText = text;
        refreshSQLInput();
    });
    connect(m_runButton, &QAbstractButton::clicked, this, &ChatComposerBox::submitSQL);
    connect(m_completion, &SQLCompletionController::itemsChanged, this,
            &ChatComposerBox::refreshSuggestions);
    connect(m_suggestions, &InlineSuggestionList::heightChanged, this,
            [this] { updateGeometry(); });
    // No signal has arrived yet, so the first state is set by hand: without text the Run button is
    // off and the placeholder shows.
    refreshSuggestions();
    refreshSQLInput();
    applySurfaceToEditor();
    return input;
}

void ChatComposerBox::reportSQLContentHeight(double height)
{
    // A height that is no number keeps the last good one.
    if (!std::isfinite(height))
        return;
    // Kept as measured, not as bounded, so that applySize() can work out the input's height again
    // for the other box size.
    m_measuredSQLHeight = height;
    m_editorHolder->setFixedHeight(sqlInputHeight());
}

int ChatComposerBox::sqlInputHeight() const
{
    // Until the editor reports a height, this works from the field's starting value of 21.
    return int(composerSQLInputHeight(m_measuredSQLHeight, m_large));
}

void ChatComposerBox::setLarge(bool large)
{
    if (m_large == large)
        return;
    m_large = large;
    applySize();
}

void ChatComposerBox::setTheme(const ConnectionTheme &theme)
{
    m_theme = theme;
    m_border->setColor(themeColor());
    m_suggestions->setAccent(themeColor());
    m_sendButton->setTheme(theme);
    m_runButton->setTheme(theme);
    // The tint comes from the theme while the size stays the same, and paintEvent() compares sizes
    // only, so the old colour would remain if the image were kept.
    m_shadow = QImage();
    update();
}

QColor ChatComposerBox::themeColor() const
{
    return KitColors::fromRGB(m_theme.swatchRGB);
}

bool ChatComposerBox::hasShadow() const
{
    // A docked box without the pane look has none, so it gets no outer margins and paintEvent()
    // draws nothing.
    return m_large || m_pane;
}

// Room for the shadow around the surface. The shadow sits offsetY lower, so the bottom gains what
// the top gives up: left, top, right and bottom are 14, 10, 14, 18 for the large box and 9, 7, 9,
// 11 for the pane's.
QMargins ChatComposerBox::shadowMargins() const
{
    if (!hasShadow())
        return {};
    const ShadowLook look = m_large ? kLargeShadow : kPaneShadow;
    const int spread = look.blur + 2;
    return {spread, spread - look.offsetY, spread, spread + look.offsetY};
}

void ChatComposerBox::usePaneLook()
{
    // Set before the calls below, since the shadow, the editor's fill, the ask font and the
    // tooltip all depend on it. Nothing sets it back, so a box keeps the pane look for life.
    m_pane = true;
    static_cast<ComposerSurface *>(m_surface)->setWindowFill(true);
    applySurfaceToEditor();
    applySize();
    refreshAskButton();
}

void ChatComposerBox::focusAskField()
{
    m_askField->setFocus(Qt::OtherFocusReason);
}

void ChatComposerBox::raiseSQLFocusTick()
{
    // Counts up so that the value differs from the last one each time; setting the same tick again
    // would be no change for the editor.
    m_sqlEditor->setFocusTick(++m_sqlFocusTick);
}

// Applies everything that depends on m_large or m_pane. It only sets values from the current
// state, so it can be run again after either one changes.
void ChatComposerBox::applySize()
{
    layout()->setContentsMargins(shadowMargins());
    m_surface->layout()->setContentsMargins(m_large ? 22 : 16, m_large ? 18 : 12, m_large ? 22 : 16,
                                            m_large ? 18 : 12);
    static_cast<ComposerSurface *>(m_surface)->setLarge(m_large);
    m_border->setCornerRadius(cornerRadius(m_large));
    m_border->setLineWidth(m_large ? 2 : 1.5);
    // The pane's field reads as large as the big box's in its narrow column.
    m_askField->setLarge(m_large || m_pane);
    m_sendButton->setLarge(m_large);
    m_runButton->setLarge(m_large);
    m_suggestions->setMaxRows(m_large ? 7 : 6);
    m_editorHolder->setFixedHeight(sqlInputHeight());
    // The margins or the radius may have changed while the box kept its size, which the size check
    // in paintEvent() would not notice.
    m_shadow = QImage();
    update();
}

void ChatComposerBox::showMode()
{
    const bool sql = m_actions.state().composerMode() == ComposerMode::sql;
    m_askRow->setVisible(!sql);
    m_sqlInput->setVisible(sql);
    // Off in ask mode, where the SQL editor is hidden but may still hold a text.
    m_submitShortcut->setEnabled(sql);
    refreshAskButton();
    // Only the switch to ask mode schedules focus from here; for SQL, scheduleFocus() has to be
    // called with that mode.
    if (!sql)
        scheduleFocus(ComposerMode::ask);
}

void ChatComposerBox::refreshAskButton()
{
    const bool streaming = m_actions.chat().isStreaming();
    m_sendButton->setRole(streaming ? ComposerSendButton::Role::stop
                                    : ComposerSendButton::Role::send);
    const bool canSend = !m_askField->toPlainText().trimmed().isEmpty();
    // While an answer streams the button stays enabled even with an empty field, or there would be
    // no way to press Stop. Otherwise a text of blanks alone does not count as a question.
    m_sendButton->setEnabled(streaming || canSend);
    if (m_pane)
        m_sendButton->setToolTip(streaming ? QStringLiteral("Stop") : sendHelpText());
}

void ChatComposerBox::refreshSQLInput()
{
    // The two tests differ on purpose: a single space hides the placeholder, as it would overlap
    // the text, but leaves Run disabled.
    m_runButton->setEnabled(!m_sqlText.trimmed().isEmpty());
    m_sqlPlaceholder->setVisible(m_sqlText.isEmpty());
    m_sqlPlaceholder->adjustSize();
    QPalette palette = m_sqlPlaceholder->palette();
    // Set on each refresh because the colour depends on the light or dark appearance;
    // changeEvent() comes through here for that.
    palette.setColor(QPalette::WindowText, KitColors::tertiary(KitColors::isDark(this)));
    m_sqlPlaceholder->setPalette(palette);
}

void ChatComposerBox::applySurfaceToEditor()
{
    // The editor paints its text area in the palette's base: the surface's own colour, so the
    // input reads as part of the box.
    QPalette palette = m_sqlEditor->palette();
    const QColor fill = surfaceFill(this, m_pane);
    // Without a new colour the editor is spared another palette change, which Qt would pass on to
    // its children.
    if (palette.color(QPalette::Base) == fill)
        return;
    palette.setColor(QPalette::Base, fill);
    m_sqlEditor->setPalette(palette);
}

void ChatComposerBox::refreshSuggestions()
{
    const bool shown = !m_completion->items().isEmpty();
    m_suggestions->setVisible(shown);
    // The divider goes with the list, so an empty list leaves no gap of 15 above the input.
    m_divider->setVisible(shown);
}

void ChatComposerBox::sendInput()
{
    // A question that is not accepted stays in the field. Clearing fires textChanged, which brings
    // the button up to date.
    if (m_actions.send(m_askField->toPlainText()))
        m_askField->clear();
}

void ChatComposerBox::takeBackRefused(const QString &text)
{
    // A view may hold a second box for its other layout; the one on screen had the text.
    if (!isVisible())
        return;
    // Anything typed since the field cleared stays, after the question.
    const QString typed = m_askField->toPlainText();
    // A refused "A" with "B" typed since gives "A" and "B" on two lines, with the caret moved
    // behind "B".
    m_askField->setPlainText(typed.isEmpty() ? text : text + QLatin1Char('\n') + typed);
    m_askField->moveCursor(QTextCursor::End);
}

// The shortcut, the Run button and the editor's run request all end here, so the mode is checked
// once for all of them. If the action returns false, the text and the completion list stay as they
// are.
void ChatComposerBox::submitSQL()
{
    if (m_actions.state().composerMode() != ComposerMode::sql)
        return;
    if (!m_actions.submitSQL(m_sqlEditor->text()))
        return;
    // The box's own Ctrl+Return and Run capsule reach here without the editor's run key.
    m_sqlEditor->coordinator().hideCompletion();
    setSQLText(QString());
}

void ChatComposerBox::setSQLText(const QString &sql)
{
    m_sqlEditor->setText(sql);
    // Set here as well as in the textEdited handler, so the button and the placeholder are right
    // whether or not setText() sends that signal.
    m_sqlText = sql;
    refreshSQLInput();
}

void ChatComposerBox::scheduleFocus(ComposerMode mode)
{
    // All timers start now, so the delays count from this call and not from one another. Timers of
    // an earlier call are not cancelled; mayFocus() reports a mode that has since changed as
    // otherMode. With this as context, a destroyed box gets no late calls.
    for (const std::chrono::milliseconds delay : kFocusAttempts) {
        QTimer::singleShot(delay, this, [this, mode] {
            if (mode == ComposerMode::ask)
                tryFocusAskField();
            else
                tryFocusSQLEditor();
        });
    }
}

// Collects what the application looks like at this moment and leaves the verdict to
// focusAttemptAllowed(), so a new condition needs a fact here and a rule there.
bool ChatComposerBox::mayFocus(ComposerMode mode) const
{
    // A view may hold a second box for its other layout; only the one on screen takes it.
    if (!isVisible())
        return false;
    QWidget *keyWindow = QApplication::activeWindow();
    QWidget *focused = QApplication::focusWidget();
    ComposerFocusFacts facts;
    // Only a dialog with a parent counts as a sheet; one that stands alone does not.
    facts.keyWindowIsSheet = qobject_cast<QDialog *>(keyWindow) && keyWindow->parentWidget();
    facts.keyWindowHasSheet = QApplication::activeModalWidget() != nullptr;
    facts.editingTextField = qobject_cast<QLineEdit *>(focused) != nullptr;
    facts.quickOpenActive = m_actions.state().quickOpenActive();
    facts.otherMode = m_actions.state().composerMode() != mode;
    // An answer under way or a caret already in the field makes it busy. This is reported for ask
    // mode only.
    facts.askFieldBusy
        = mode == ComposerMode::ask && (m_actions.chat().isStreaming() || m_askField->hasFocus());
    // With the application in the background there is no active window, which counts as another
    // window being active.
    facts.otherWindowKey = !keyWindow || keyWindow != window();
    // True for any SQL text view, not just the one in this box.
    facts.sqlEditorFocused = qobject_cast<SmartSQLTextView *>(focused) != nullptr;
    // Focus elsewhere in the chat, outside this box. Without a chat scope, or once that view is
    // destroyed and the QPointer is null, this stays false.
    facts.focusInChat
        = focused && m_chatScope && m_chatScope->isAncestorOf(focused) && !isAncestorOf(focused);
    return focusAttemptAllowed(facts);
}

void ChatComposerBox::tryFocusAskField()
{
    if (mayFocus(ComposerMode::ask))
        m_askField->setFocus(Qt::OtherFocusReason);
}

// Same tick as raiseSQLFocusTick(), but a refused attempt leaves the counter alone.
void ChatComposerBox::tryFocusSQLEditor()
{
    if (mayFocus(ComposerMode::sql))
        m_sqlEditor->setFocusTick(++m_sqlFocusTick);
}

void ChatComposerBox::paintEvent(QPaintEvent *)
{
    if (!hasShadow())
        return;
    // A dropped image has the size 0 by 0, so this one test covers both the first paint and every
    // reset.
    if (m_shadow.size() != size()) {
        m_shadow = shadowImage(size(), m_surface->geometry(), cornerRadius(m_large),
                               KitColors::withOpacity(themeColor(), kShadowOpacity),
                               m_large ? kLargeShadow : kPaneShadow);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_shadow);
}

void ChatComposerBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_shadow = QImage();
}

void ChatComposerBox::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The shadow is kept here, since its colour comes from the theme and not from the palette.
        refreshSQLInput();
        applySurfaceToEditor();
        update();
    }
}

} // namespace vantorel
