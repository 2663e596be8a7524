/*
 * Shows the explorer drawer over its window: a search field on top, a left column that switches
 * between tree, hits, loading and no match, and the detail pane beside it. ExplorerDrawerState
 * holds the query, hits, selection and whether the drawer is active. Typing, clicks and keys go
 * into that state, and its signals call the show methods, which copy it back into the widgets.
 * Opening and closing fade the drawer through an opacity effect that is enabled only during a
 * fade, so its enabled flag also tells whether one is running. While the drawer is open, an
 * application-wide event filter offers key presses to the state first.
 */
#include "ExplorerDrawer.h"

#include "ExplorerDetail.h"
#include "ExplorerRankedList.h"
#include "ExplorerRowStyle.h"
#include "ExplorerTree.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitSymbols.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorel {

namespace {

constexpr double kTitle2 = 17;
constexpr int kHeaderSymbol = 18;
constexpr double kPanelOpacity = 0.94;

KitBusyIndicator *smallSpinner(QWidget *parent)
{
    return new KitBusyIndicator(QSize(16, 6), KitBusyIndicator::Shape::bar, parent);
}

} // namespace

ExplorerDrawer::ExplorerDrawer(std::shared_ptr<WorkspaceState> workspace, ModelContext *context,
                               Options options, QWidget *parent)
    : QWidget(parent),
      m_state(new ExplorerDrawerState(workspace, context, std::move(options.actions), this)),
      m_fadeDuration(options.fadeDuration),
      m_opacity(new QGraphicsOpacityEffect(this)),
      m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    setObjectName(QStringLiteral("ExplorerDrawer"));
    // The panel has rounded corners, and this keeps the area outside them from being filled with a
    // background.
    setAttribute(Qt::WA_TranslucentBackground);
    m_opacity->setOpacity(1);
    // Only drawn through the effect while fading.
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QPropertyAnimation::finished, this, &ExplorerDrawer::fadeFinished);

    // The workspace may be null; the detail pane then gets a null store, which it accepts.
    SchemaIndexStore *store = workspace ? workspace->schemaStore() : nullptr;
    m_detail = new ExplorerDetail(store, this);
    m_detail->setOnOpen([this](const SchemaObject &object) { m_state->open(object); });

    auto *panel = new QVBoxLayout(this);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    panel->addWidget(buildHeader());
    panel->addWidget(new KitDivider(this));
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildLeftColumn());
    body->addWidget(new KitDivider(this, Qt::Vertical));
    body->addWidget(m_detail, 1);
    panel->addLayout(body, 1);

    // Connected after the header and both columns exist, because the slots use their widgets.
    connect(m_state, &ExplorerDrawerState::opened, this, &ExplorerDrawer::opened);
    connect(m_state, &ExplorerDrawerState::activeChanged, this, &ExplorerDrawer::activeChanged);
    connect(m_state, &ExplorerDrawerState::queryChanged, this, &ExplorerDrawer::showQuery);
    connect(m_state, &ExplorerDrawerState::leftColumnChanged, this,
            &ExplorerDrawer::showLeftColumn);
    connect(m_state, &ExplorerDrawerState::hitsChanged, this, &ExplorerDrawer::showHits);
    connect(m_state, &ExplorerDrawerState::selectedIndexChanged, this, [this] {
        m_hitList->setSelectedIndex(m_state->selectedIndex());
        showDetail();
    });
    ExplorerModel *model = m_state->model();
    // Each of these can change which object is selected or what it contains. Calling showDetail
    // too often costs little, since the pane ignores an object equal to the one it shows.
    for (const auto signal : {&ExplorerModel::treeSelectionChanged, &ExplorerModel::expandedChanged,
                              &ExplorerModel::savedQueriesChanged, &ExplorerModel::boardsChanged})
        connect(model, signal, this, &ExplorerDrawer::showDetail);

    // No signal has reported the state as it stands now, so each part is brought up to date by
    // hand once.
    restyle();
    showLeftColumn();
    showHits();
    showDetail();
    setVisible(m_state->isActive());
}

ExplorerDrawer::~ExplorerDrawer()
{
    removeKeys();
}

// A wide drawer gives the left column its full width. As the drawer narrows, the left column gives
// way first, so that the detail pane keeps its minimum. Once the left column has reached its own
// minimum, the detail pane shrinks below its own.
int ExplorerDrawer::leftColumnWidth(int drawerWidth)
{
    // The divider takes one pixel.
    return std::clamp(drawerWidth - 1 - kDetailMinimumWidth, kLeftColumnMinimumWidth,
                      kLeftColumnWidth);
}

void ExplorerDrawer::resizeEvent(QResizeEvent *event)
{
    m_left->setFixedWidth(leftColumnWidth(width()));
    QWidget::resizeEvent(event);
}

QWidget *ExplorerDrawer::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(12);
    auto *symbol = new KitSymbolView(QStringLiteral("magnifyingglass"), kHeaderSymbol, header);
    symbol->setObjectName(QStringLiteral("ExplorerDrawerSearchSymbol"));
    row->addWidget(symbol);
    m_field = new QLineEdit(header);
    m_field->setObjectName(QStringLiteral("ExplorerDrawerField"));
    m_field->setPlaceholderText(QStringLiteral("Find or browse\u2026"));
    m_field->setFrame(false);
    m_field->setFont(KitFonts::system(kTitle2));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Together with showQuery this ties the field and the state both ways. showQuery sets the text
    // only if it differs, which ends the round trip after a keystroke.
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_state->setQuery(text); });
    row->addWidget(m_field, 1);
    m_refresh = new QToolButton(header);
    m_refresh->setObjectName(QStringLiteral("ExplorerDrawerRefresh"));
    m_refresh->setAutoRaise(true);
    // Without focus on click, refreshing leaves the caret in the search field.
    m_refresh->setFocusPolicy(Qt::NoFocus);
    m_refresh->setToolTip(QStringLiteral("Refresh schema"));
    m_refresh->setIconSize(QSize(16, 16));
    connect(m_refresh, &QToolButton::clicked, m_state, &ExplorerDrawerState::refresh);
    row->addWidget(m_refresh);
    return header;
}

// m_left is assigned first because the pages built below use it as their parent. The tree page is
// added first, which makes it the current page until showLeftColumn chooses.
QWidget *ExplorerDrawer::buildLeftColumn()
{
    m_left = new QStackedWidget(this);
    m_left->setObjectName(QStringLiteral("ExplorerDrawerLeftColumn"));
    m_left->setFixedWidth(kLeftColumnWidth);
    m_left->addWidget(buildTreePage());

    m_hitList = new ExplorerRankedList(m_left);
    m_hitList->setOnSelect([this](int index) { m_state->setSelectedIndex(index); });
    m_hitList->setOnOpen([this](const SchemaObject &object) { m_state->open(object); });
    m_left->addWidget(m_hitList);

    auto *loadingText = new QLabel(QStringLiteral("Loading schema\u2026"), m_left);
    m_loadingPage
        = centredPage(smallSpinner(m_left), loadingText, QStringLiteral("ExplorerDrawerLoading"));
    m_left->addWidget(m_loadingPage);

    m_noMatchText = new QLabel(m_left);
    m_noMatchText->setObjectName(QStringLiteral("ExplorerDrawerNoMatchText"));
    // The text contains what the user typed, so it is shown as plain text and never read as
    // markup.
    m_noMatchText->setTextFormat(Qt::PlainText);
    m_noMatchText->setWordWrap(true);
    auto *symbol = new KitSymbolView(QStringLiteral("magnifyingglass"), kHeaderSymbol, m_left);
    symbol->setObjectName(QStringLiteral("ExplorerDrawerNoMatchSymbol"));
    m_noMatchPage = centredPage(symbol, m_noMatchText, QStringLiteral("ExplorerDrawerNoMatch"));
    m_left->addWidget(m_noMatchPage);
    return m_left;
}

QWidget *ExplorerDrawer::buildTreePage()
{
    m_treePage = new QWidget(m_left);
    m_treePage->setObjectName(QStringLiteral("ExplorerDrawerTreePage"));
    auto *column = new QVBoxLayout(m_treePage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The banner sits above the tree inside the same page, so the tree stays usable during a load.
    // It disappears with the page when another one is shown.
    m_banner = new QWidget(m_treePage);
    m_banner->setObjectName(QStringLiteral("ExplorerDrawerLoadingBanner"));
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(14, 8, 14, 8);
    banner->setSpacing(8);
    banner->addWidget(smallSpinner(m_banner));
    auto *text = new QLabel(QStringLiteral("Loading schema\u2026"), m_banner);
    text->setFont(KitFonts::system(ExplorerRowStyle::kCallout));
    m_secondaryTexts.append(text);
    banner->addWidget(text);
    banner->addStretch(1);
    column->addWidget(m_banner);
    m_tree = new ExplorerTree(m_state->workspace() ? m_state->workspace()->schemaStore() : nullptr,
                              m_state->model(), m_treePage);
    m_tree->setOnOpen([this](const SchemaObject &object) { m_state->open(object); });
    column->addWidget(m_tree, 1);
    return m_treePage;
}

QWidget *ExplorerDrawer::centredPage(QWidget *top, QLabel *text, const QString &name)
{
    auto *page = new QWidget(m_left);
    page->setObjectName(name);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(top, 0, Qt::AlignHCenter);
    text->setParent(page);
    text->setFont(KitFonts::system(ExplorerRowStyle::kCallout));
    text->setAlignment(Qt::AlignCenter);
    // Collected so that restyle can colour the text again when the palette changes.
    m_secondaryTexts.append(text);
    // The full width, so a wrapped text gets the height of all its lines.
    column->addWidget(text);
    column->addStretch(1);
    return page;
}

QWidget *ExplorerDrawer::leftColumnPage() const
{
    return m_left->currentWidget();
}

QColor ExplorerDrawer::borderColor(bool dark)
{
    return KitColors::withOpacity(Qt::white, dark ? 0.08 : 0.5);
}

// Runs when the state reports an opening, which can happen while the drawer is hidden, fading out
// or already fully shown. In the last case no fade starts, and only the query, focus and keys are
// renewed.
void ExplorerDrawer::opened()
{
    showQuery();
    // activeChanged lets the mouse pass through during a closing fade. If the drawer is reopened
    // before that fade ends, fadeFinished hasn't undone this, so it is undone here.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (isHidden() || m_opacity->isEnabled()) {
        show();
        raise();
        fadeTo(1);
    }
    // Once the drawer is visible.
    QTimer::singleShot(0, this, [this] {
        // The drawer may have been closed again before the timer fires, and must not take the
        // focus then.
        if (m_state->isActive())
            m_field->setFocus(Qt::OtherFocusReason);
    });
    installKeys();
}

// Handles closing only; opening goes through opened. The drawer stays visible until the fade ends,
// so focus, keys and mouse are given up at once to let the user work on beneath it.
void ExplorerDrawer::activeChanged()
{
    if (m_state->isActive())
        return;
    m_field->clearFocus();
    removeKeys();
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    fadeTo(0);
}

// A running fade is picked up where it stands: reopening at 0.3 fades from 0.3 to 1. If none is
// running, the start is the opposite end, so opening starts from 0 and closing from 1. The opacity
// must be read before the effect is enabled below, as the enabled flag tells the two cases apart.
void ExplorerDrawer::fadeTo(qreal opacity)
{
    // Stopping partway doesn't emit finished, so a closing fade that is reversed doesn't hide the
    // drawer.
    m_fade->stop();
    const qreal from = m_opacity->isEnabled() ? m_opacity->opacity() : 1 - opacity;
    // A duration of zero or less skips the animation but still runs the same finishing steps.
    if (m_fadeDuration <= 0) {
        m_opacity->setOpacity(opacity);
        fadeFinished();
        return;
    }
    m_opacity->setEnabled(true);
    m_opacity->setOpacity(from);
    m_fade->setDuration(m_fadeDuration);
    m_fade->setStartValue(from);
    m_fade->setEndValue(opacity);
    m_fade->start();
}

// Ends both directions, with the state deciding which: an active drawer just stays, an inactive
// one is hidden.
void ExplorerDrawer::fadeFinished()
{
    m_opacity->setEnabled(false);
    // Drawn directly again. A repaint of the drawer alone leaves the detail pane's scrolled
    // content as the fade's frames left it (nothing, or faded), so every part is repainted.
    update();
    for (QWidget *child : findChildren<QWidget *>())
        child->update();
    if (m_state->isActive())
        return;
    // Hidden keeps the state and leaves the focus chain.
    hide();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void ExplorerDrawer::installKeys()
{
    // Removing the filter first and installing it again puts it ahead of filters added since,
    // because Qt asks the latest one first.
    removeKeys();
    qApp->installEventFilter(this);
    m_takesKeys = true;
}

void ExplorerDrawer::removeKeys()
{
    if (!m_takesKeys)
        return;
    qApp->removeEventFilter(this);
    m_takesKeys = false;
}

// Being installed on the application, this sees the events of all its objects in the main thread,
// so everything but the two key events is passed on at once. Returning true ends an event's
// delivery; returning false lets it go on to its receiver.
bool ExplorerDrawer::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    // Keys of other windows, this window's dialogs included, are theirs.
    const auto *receiver = qobject_cast<QWidget *>(watched);
    if (!receiver || receiver->window() != window())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride) {
        // Claimed here so window shortcuts leave it; the key press that follows acts.
        if (ExplorerDrawerState::keyAction(m_state->keyMode(), key->key(), key->modifiers())
            == ExplorerDrawerState::KeyAction::letThrough)
            return false;
        event->accept();
        return true;
    }
    // handleKey acts on the key and returns false if the drawer has no use for it. The key then
    // reaches the focused widget as usual.
    if (!m_state->handleKey(key->key(), key->modifiers()))
        return false;
    event->accept();
    return true;
}

void ExplorerDrawer::showQuery()
{
    // Setting an equal text would still move the caret to the end, which would disturb typing in
    // the middle of the query.
    if (m_field->text() != m_state->query())
        m_field->setText(m_state->query());
    m_noMatchText->setText(QStringLiteral("No objects match \u201C") + m_state->query()
                           + QStringLiteral("\u201D"));
}

void ExplorerDrawer::showLeftColumn()
{
    switch (m_state->leftColumn()) {
    case ExplorerDrawerState::LeftColumn::tree:
        m_left->setCurrentWidget(m_treePage);
        break;
    case ExplorerDrawerState::LeftColumn::centredLoading:
        m_left->setCurrentWidget(m_loadingPage);
        break;
    case ExplorerDrawerState::LeftColumn::hitList:
        m_left->setCurrentWidget(m_hitList);
        break;
    case ExplorerDrawerState::LeftColumn::noMatch:
        m_left->setCurrentWidget(m_noMatchPage);
        break;
    }
    // Set whichever page is current, so the banner is already right when the tree page comes back.
    m_banner->setVisible(m_state->showsLoadingBanner());
}

void ExplorerDrawer::showHits()
{
    // The tree shows while browsing; the hits are only made for a query.
    m_hitList->setHits(m_state->isBrowsing() ? QList<ObjectHit>() : m_state->hits());
    // The index refers to the new hits, so it is set after them.
    m_hitList->setSelectedIndex(m_state->selectedIndex());
    showDetail();
}

void ExplorerDrawer::showDetail()
{
    m_detail->setObject(m_state->selectedObject());
}

// Applies the colours that were fixed when the widgets were made and don't follow the palette by
// themselves. Setting the children's palettes sends the change event to them and not to the
// drawer, so this doesn't call itself again.
void ExplorerDrawer::restyle()
{
    const bool dark = KitColors::isDark(this);
    for (QLabel *text : std::as_const(m_secondaryTexts)) {
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, KitColors::secondary(dark));
        text->setPalette(palette);
    }
    for (auto *symbol : findChildren<KitSymbolView *>()) {
        symbol->setColor(symbol->objectName() == QLatin1String("ExplorerDrawerNoMatchSymbol")
                             ? KitColors::tertiary(dark)
                             : KitColors::secondary(dark));
    }
    // The tint and the pixel ratio are drawn into the icon, so it has to be made again for a new
    // colour.
    m_refresh->setIcon(KitSymbols::tinted(QStringLiteral("arrow.clockwise"), 16,
                                          KitColors::secondary(dark), devicePixelRatioF()));
    QPalette field = m_field->palette();
    // The field's own background is made clear so that the panel painted behind it shows through.
    field.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(field);
    update();
}

void ExplorerDrawer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// Fills the rounded panel with the window colour, slightly see-through, and then draws the border
// on top.
void ExplorerDrawer::paintEvent(QPaintEvent *)
{
    const bool dark = KitColors::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(outer, kCornerRadius, kCornerRadius);
    painter.fillPath(shape,
                     KitColors::withOpacity(palette().color(QPalette::Window), kPanelOpacity));
    // A one-point line just inside the same shape.
    const QRectF inner = outer.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(borderColor(dark), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, kCornerRadius - 0.5, kCornerRadius - 0.5);
}

} // namespace vantorel
