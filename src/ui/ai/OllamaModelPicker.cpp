/*
 * Lists the models of an Ollama server and lets the user choose one, with copyable pull commands
 * for suggested models that are not installed. A load begins on the first show, on Refresh, or a
 * short pause after the address changes. startLoad() numbers it, load() awaits the answer, and
 * finishLoad() takes it in if that number is still the newest. A change of state ends in
 * rebuild(), which throws the whole content away and makes it again, so rows and labels carry
 * fixed state and colours. Hosts follow along through selectedModelIDChanged and loadingChanged
 * and ask listsSelection().
 */
#include "OllamaModelPicker.h"

#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kRowSpacing = 6;

bool isDark(const QWidget *widget)
{
    return KitColors::isDark(widget);
}

// The format is set to plain before the text goes in, so angle brackets in a model's name or a
// server address show as typed and are not read as markup. The colour is fixed in the label's
// palette; a change between light and dark is met by rebuilding.
QLabel *textLabel(const QString &text, double points, QFont::Weight weight, const QColor &color,
                  QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(KitFonts::system(points, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Fixed texts of ours with one bold phrase; never outside text.
QLabel *markedUpLabel(const QString &html, double points, const QColor &color, QWidget *parent)
{
    // Created empty as a plain label to share its font and colour set-up, then switched to rich
    // text before the markup goes in.
    QLabel *label = textLabel(QString(), points, QFont::Normal, color, parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setWordWrap(true);
    return label;
}

// One line of outside text (a model's name), shown as typed and cut with "…" to its width.
class ElidedLabel : public QWidget
{
public:
    // The accessible name holds the full text, since what is painted may be cut short and a
    // painted widget offers a screen reader no text of its own.
    ElidedLabel(QString text, QFont font, QColor color, QWidget *parent)
        : QWidget(parent), m_text(std::move(text)), m_color(std::move(color))
    {
        setFont(std::move(font));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAccessibleName(m_text);
    }
    // The wish is capped at 400, so a name 520 wide asks for 400 and cannot stretch the picker.
    // The minimum of 20 below lets the layout squeeze the name, and shownText() then cuts it to
    // the width it really got.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {std::min(metrics.horizontalAdvance(m_text), 400), metrics.height()};
    }
    QSize minimumSizeHint() const override { return {20, QFontMetrics(font()).height()}; }
    QString shownText() const
    {
        return QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shownText());
    }

private:
    QString m_text;
    QColor m_color;
};

// A row's rounded card; its whole shape takes the click.
class PickerRow : public QWidget
{
public:
    // Whether the row is selected is settled for its lifetime; a new selection comes with new rows
    // from rebuild().
    PickerRow(bool selected, std::function<void()> tapped, QWidget *parent)
        : QWidget(parent), m_selected(selected), m_tapped(std::move(tapped))
    {
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDark(this);
        // The pen is 1 wide and centred on the path. Moving the edge in by 0.5 puts the line on
        // whole pixels: a left edge at 0.5 is painted from 0 to 1, where one at 0 would lose half
        // its width outside the widget.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(shape, 10, 10);
        painter.fillPath(path,
                         m_selected ? KitColors::withOpacity(KitColors::accent(dark), 0.10)
                                    : KitColors::withOpacity(KitColors::primary(dark), 0.035));
        if (m_selected) {
            painter.setPen(QPen(KitColors::withOpacity(KitColors::accent(dark), 0.5), 1));
            painter.drawPath(path);
        }
    }
    // The base class is left out on purpose of the click: it would ignore the press and let it
    // travel to the parent, and the release would then not come to this row.
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = event->button() == Qt::LeftButton;
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool inside = rect().contains(event->position().toPoint());
        // The exchange stands first so that the press is forgotten on any release, also one
        // outside the row or of another button. A tap may rebuild the picker and take this row out
        // of it, so nothing is done after m_tapped().
        if (std::exchange(m_pressed, false) && inside && event->button() == Qt::LeftButton
            && m_tapped)
            m_tapped();
    }

private:
    bool m_selected;
    bool m_pressed = false;
    std::function<void()> m_tapped;
};

// The width is 20 whatever the symbol's size, so marks of 10, 15 or 16 are centred in equal
// columns and the texts beside them line up. The pixmap is made for the label's pixel ratio to
// stay sharp on dense screens.
QLabel *symbolLabel(const QString &name, int pixels, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(KitSymbols::tinted(name, pixels, color, label->devicePixelRatioF()));
    label->setFixedWidth(20);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The order of the tests gives the last badge its meaning: what is neither missing nor selectable
// is installed but cannot be used.
QWidget *statusBadge(const OllamaPickerItem &item, bool dark, QWidget *parent)
{
    if (!item.isInstalled())
        return textLabel(QStringLiteral("Not installed"), KitFonts::kCaption2, QFont::Normal,
                         KitColors::tertiary(dark), parent);
    if (item.isSelectable())
        return textLabel(QStringLiteral("Compatible"), KitFonts::kCaption2, QFont::Medium,
                         KitColors::systemGreen(dark), parent);
    QLabel *badge = textLabel(QStringLiteral("Not compatible"), KitFonts::kCaption2, QFont::Medium,
                              KitColors::secondary(dark), parent);
    badge->setContentsMargins(7, 2, 7, 2);
    const QColor fill = KitColors::withOpacity(KitColors::secondary(dark), 0.12);
    // HexArgb writes the colour as #AARRGGBB, which style sheets understand. The default form of
    // name() has no alpha, and the faint fill would come out solid.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 7px; }")
                             .arg(fill.name(QColor::HexArgb)));
    return badge;
}

} // namespace

// ---- copy button ----

PullCopyButton::PullCopyButton(QString command, int copiedMilliseconds, QWidget *parent)
    : QPushButton(parent), m_command(std::move(command)), m_copiedMilliseconds(copiedMilliseconds)
{
    setFont(KitFonts::monospaced(KitFonts::kCaption));
    setToolTip(QStringLiteral("Copy \u201C") + m_command
               + QStringLiteral("\u201D to the clipboard"));
    // The button keeps to its size hint, so it becomes narrower while "Copied" stands in for a
    // long command and returns to full width afterwards.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &PullCopyButton::copy);
    setCopied(false);
}

// The timer has the button as its context, so when a rebuild deletes the button during the wait,
// the pending reset goes with it.
void PullCopyButton::copy()
{
    QGuiApplication::clipboard()->setText(m_command);
    setCopied(true);
    // Each press has its own reset, so two quick presses end with the first one's.
    QTimer::singleShot(m_copiedMilliseconds, this, [this] { setCopied(false); });
}

void PullCopyButton::setCopied(bool copied)
{
    m_copied = copied;
    const bool dark = KitColors::isDark(this);
    setIcon(KitSymbols::tinted(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                               12, KitColors::primary(dark), devicePixelRatioF()));
    setText(copied ? QStringLiteral("Copied") : m_command);
}

// ---- picker ----

OllamaModelPicker::OllamaModelPicker(const OllamaService &service, OllamaModelPickerOptions options,
                                     QWidget *parent)
    : QWidget(parent),
      m_service(service),
      m_options(std::move(options)),
      m_layout(new QVBoxLayout(this))
{
    // After this the opener can be called without a test, as the "Suggest a model" link does.
    if (!m_options.openURL)
        m_options.openURL = [](const QUrl &url) {
            QDesktopServices::openUrl(url);
        };
    // A single-shot timer that is started again starts over, so a burst of typing ends in one
    // load, sent once the address has been left alone for the whole interval.
    m_addressPause.setSingleShot(true);
    m_addressPause.setInterval(m_options.addressPause);
    connect(&m_addressPause, &QTimer::timeout, this, &OllamaModelPicker::startLoad);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The content keeps its natural height at the top, however tall the host makes the picker.
    m_layout->addStretch(1);
    // Shows the content in its unloaded state. No request goes out yet; showEvent() sees to that.
    rebuild();
}

// The address is a macro set when the program is built. makeHeader() still decides whether it is
// fit for a link.
QString OllamaModelPicker::defaultSuggestURL()
{
    return QStringLiteral(VANTOREL_SUGGEST_MODEL_URL);
}

// The early return ends the exchange with a host that sets the selection in answer to the signal.
// The new ID is stored and drawn before the signal, so listeners that ask back get the new state.
// An ID the list does not hold is accepted too; listsSelection() is what tells the difference.
void OllamaModelPicker::setSelectedModelID(const QString &id)
{
    if (id == m_selectedModelID)
        return;
    m_selectedModelID = id;
    rebuild();
    Q_EMIT selectedModelIDChanged();
}

// Does nothing while loading, which includes the pause after an address change, when the load is
// still to come.
void OllamaModelPicker::refresh()
{
    if (!m_isLoading)
        startLoad();
}

// Called on each edit of the address. Once a load has begun or finished, it makes earlier requests
// stale, restarts the pause and shows the picker as loading straight away, although the request
// waits for the pause to end.
void OllamaModelPicker::setServerAddress(const QString &address)
{
    // The stored address is optional, so a first address counts as a change even if it is an empty
    // one.
    if (m_serverAddress == address)
        return;
    m_serverAddress = address;
    // Before the first load there is nothing to replace: the first show asks this address.
    if (!m_didLoad && !m_isLoading)
        return;
    // The list of a load under way is another address's now; it is dropped when it comes.
    ++m_generation;
    m_addressPause.start();
    // The first edit of a burst redraws the content with its spinner; the following ones find it
    // already there and save the work.
    if (!m_isLoading) {
        m_isLoading = true;
        rebuild();
    }
    // Sent on later edits as well, though the loading state is the same, because the answer of
    // listsSelection() depends on the address and hosts have to ask again.
    Q_EMIT loadingChanged();
}

// Asks the service for its form of the address and not for the text as typed. finishLoad() stores
// the same form, which is what makes the comparison in listsSelection() sound.
QString OllamaModelPicker::serverAddress() const
{
    return serviceNow().baseURL();
}

// Gives the original service until an address has been set, and from then on one pointed at that
// address. It is returned by value, so a load can keep it while the user types on.
OllamaService OllamaModelPicker::serviceNow() const
{
    return m_serverAddress ? m_service.at(*m_serverAddress) : m_service;
}

// In a host that keeps the picker hidden, the server is not asked until the user gets to it.
// Showing it again does not load again; Refresh is there for that.
void OllamaModelPicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_didLoad && !m_isLoading)
        startLoad();
}

void OllamaModelPicker::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Icons and labels were made with the colours of the old palette, so they are made anew.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

// True when the last finished load came from the address now set, and that list holds the selected
// model and finds it compatible. Rows of the former server can stay on screen while a new address
// loads; the address test keeps them from counting. An empty list gives false.
bool OllamaModelPicker::listsSelection() const
{
    if (m_address != serverAddress())
        return false;
    return std::any_of(m_installed.cbegin(), m_installed.cend(), [this](const OllamaModelInfo &m) {
        return m.name == m_selectedModelID && m.isCompatible();
    });
}

// Picks the text from the outcome of the last finished load. The address it names is the one that
// load asked, which may not be the one in the field by now.
QString OllamaModelPicker::emptyListText() const
{
    using Problem = OllamaService::Discovery::Problem;
    if (!m_didLoad)
        return QStringLiteral("No models found on your Ollama server.");
    switch (m_problem) {
    case Problem::none:
        return QStringLiteral("No models yet \u2014 pull one with a command below, then Refresh.");
    case Problem::invalidAddress:
        return QStringLiteral("\u201C") + m_address
            + QStringLiteral("\u201D isn't a valid server URL.");
    case Problem::unreachable:
        return QStringLiteral("Can't reach Ollama at ") + m_address
            + QStringLiteral(". Is it running?");
    case Problem::badStatus:
        return QStringLiteral("The server answered %1.").arg(m_status);
    case Problem::notOllama:
        return QStringLiteral("That doesn't look like an Ollama server.");
    }
    return {};
}

// Stops the pause first, so an edit that is still waiting does not start a second load after this
// one. The new number makes earlier loads stale. For example, load 5 is running when an edit
// raises the number to 6 and the pause then starts load 7: the answer of 5 is dropped, and 7 is
// taken.
void OllamaModelPicker::startLoad()
{
    m_addressPause.stop();
    m_isLoading = true;
    rebuild();
    Q_EMIT loadingChanged();
    load(QPointer<OllamaModelPicker>(this), serviceNow(), ++m_generation);
}

// The parameters are taken by value because a coroutine outlives the call that starts it, and
// references to the caller's temporaries would dangle after the first suspension. The picker may
// be destroyed during the wait; its QPointer is then null and the result goes nowhere.
QCoro::Task<> OllamaModelPicker::load(QPointer<OllamaModelPicker> self, OllamaService service,
                                      quint64 generation)
{
    // The service keeps the list in its store whatever happens to the picker meanwhile; the
    // frame holds its copy of the service until the discovery ends.
    const QString address = service.baseURL();
    OllamaService::Discovery found = co_await service.discoverModels();
    if (self)
        self->finishLoad(std::move(found), address, generation);
}

void OllamaModelPicker::finishLoad(OllamaService::Discovery found, const QString &address,
                                   quint64 generation)
{
    // A stale answer leaves m_isLoading set, since a newer load or its pause is still running and
    // will clear it.
    if (generation != m_generation)
        return;
    m_address = address;
    m_installed = std::move(found.models);
    m_problem = found.problem;
    m_status = found.status;
    m_isLoading = false;
    m_didLoad = true;
    // An empty list, as from a server without models, leaves the selection alone. It is repaired
    // only when there are models to repair it from.
    if (!m_installed.isEmpty()) {
        const QString repaired = OllamaPicker::repairedSelection(m_installed, m_selectedModelID);
        if (repaired != m_selectedModelID) {
            // Set directly, since setSelectedModelID() would rebuild here and the rebuild below
            // would repeat it. The address and the list are already the new ones, so a listener
            // that calls listsSelection() gets an answer about this load.
            m_selectedModelID = repaired;
            Q_EMIT selectedModelIDChanged();
        }
    }
    rebuild();
    Q_EMIT loadingChanged();
}

// Clicks on rows that cannot be selected end here without effect. The test also guards the read of
// installedInfo, which a suggested model does not have.
void OllamaModelPicker::tapRow(const OllamaPickerItem &item)
{
    if (item.isSelectable())
        setSelectedModelID(item.installedInfo->name);
}

void OllamaModelPicker::rebuild()
{
    // The rows are few; the whole content is laid out again on every change.
    if (QWidget *old = m_content) {
        // Taken out of the tree at once; deleted later, as a row's own click may be running.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // Must be assigned before the parts are made, because makeHeader(), makeSections() and
    // makeRow() use m_content as the parent of what they create.
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(makeHeader());
    const bool dark = isDark(this);
    // The waiting line is for a picker with nothing to show. When models are already listed they
    // stay during a reload, and the spinner in the header is the sign of it.
    if (m_isLoading && m_installed.isEmpty()) {
        auto *row = new QWidget(m_content);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(8);
        line->addWidget(new KitBusyIndicator(12, row));
        line->addWidget(textLabel(QStringLiteral("Looking for installed models\u2026"),
                                  KitFonts::kCallout, QFont::Normal, KitColors::secondary(dark),
                                  row));
        line->addStretch();
        column->addWidget(row);
    } else {
        // Shown for an empty list as well as for one in which no model is compatible, as both
        // leave the user nothing to choose.
        if (!OllamaPicker::hasCompatible(m_installed)) {
            column->addWidget(markedUpLabel(
                QStringLiteral("Vantorel's AI needs a model with <b>tool calling</b>. Install one "
                               "below (copy the command, run it in a terminal), then Refresh."),
                KitFonts::kCaption, KitColors::secondary(dark), m_content));
        }
        column->addWidget(makeSections());
    }
    // Index 0 puts the content above the stretch added in the constructor, which has to stay last
    // to hold it at the top.
    m_layout->insertWidget(0, m_content);
    // At once, not on the layout's queued show, so the new rows replace the old in one frame.
    m_content->show();
}

QWidget *OllamaModelPicker::makeHeader()
{
    const bool dark = isDark(this);
    auto *header = new QWidget(m_content);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(textLabel(QStringLiteral("Models"), KitFonts::kCaption, QFont::Normal,
                             KitColors::secondary(dark), header));
    row->addStretch();
    const QUrl suggest(m_options.suggestURL);
    // The link appears for a valid https address and is left out for anything else, so a build or
    // host without a usable address has no dead link.
    if (suggest.isValid() && suggest.scheme() == QLatin1String("https")) {
        auto *link = new QToolButton(header);
        link->setObjectName(QStringLiteral("suggestModel"));
        link->setText(QStringLiteral("Suggest a model"));
        link->setAutoRaise(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setFont(KitFonts::system(KitFonts::kCaption));
        connect(link, &QToolButton::clicked, this, [this, suggest] { m_options.openURL(suggest); });
        row->addWidget(link);
    }
    auto *refresh = new QToolButton(header);
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setAutoRaise(true);
    refresh->setFont(KitFonts::system(KitFonts::kCaption));
    // The disabled button matches refresh(), which ignores calls during a load. While loading, the
    // spinner takes the place of the button's icon.
    refresh->setEnabled(!m_isLoading);
    refresh->setText(QStringLiteral("Refresh"));
    if (m_isLoading) {
        auto *spinnerRow = new QWidget(header);
        auto *line = new QHBoxLayout(spinnerRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(new KitBusyIndicator(12, spinnerRow));
        line->addWidget(refresh);
        row->addWidget(spinnerRow);
    } else {
        refresh->setIcon(KitSymbols::tinted(QStringLiteral("arrow.clockwise"), 12,
                                            KitColors::accent(dark), devicePixelRatioF()));
        refresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        row->addWidget(refresh);
    }
    connect(refresh, &QToolButton::clicked, this, &OllamaModelPicker::refresh);
    return header;
}

// The installed section is always there, since when empty it explains why. The suggestions are
// worked out from the installed list and their section disappears when none are left.
QWidget *OllamaModelPicker::makeSections()
{
    auto *sections = new QWidget(m_content);
    auto *column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(makeSection(QStringLiteral("Installed on your Ollama"), QString(),
                                  OllamaPicker::installedItems(m_installed), true));
    const QList<OllamaPickerItem> suggested = OllamaPicker::suggestedItems(m_installed);
    if (!suggested.isEmpty())
        column->addWidget(makeSection(QStringLiteral("Suggested to install"),
                                      QStringLiteral("Tested by Vantorel \u2014 known to work."),
                                      suggested, false));
    return sections;
}

QWidget *OllamaModelPicker::makeSection(const QString &title, const QString &subtitle,
                                        const QList<OllamaPickerItem> &items, bool installedSection)
{
    const bool dark = isDark(this);
    auto *section = new QWidget(m_content);
    section->setObjectName(installedSection ? QStringLiteral("installedSection")
                                            : QStringLiteral("suggestedSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_options.sizing.rowSpacing);

    auto *heading = new QWidget(section);
    auto *headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 2, 0, 0);
    headingColumn->setSpacing(1);
    headingColumn->addWidget(textLabel(title.toUpper(), KitFonts::kCaption2, QFont::DemiBold,
                                       KitColors::tertiary(dark), heading));
    if (!subtitle.isEmpty())
        headingColumn->addWidget(textLabel(subtitle, KitFonts::kCaption2, QFont::Normal,
                                           KitColors::tertiary(dark), heading));
    column->addWidget(heading);

    // Only the installed section has a text for being empty, so makeSections() must not ask for an
    // empty suggested one, which would be a bare heading.
    if (installedSection && items.isEmpty()) {
        QLabel *empty = textLabel(emptyListText(), KitFonts::kCaption, QFont::Normal,
                                  KitColors::secondary(dark), section);
        empty->setObjectName(QStringLiteral("emptyList"));
        empty->setWordWrap(true);
        column->addWidget(empty);
        return section;
    }
    // A height means that there are too many installed rows to show in full, and they go into a
    // scroll area of that height. Without one they are placed directly in the section, as the
    // suggestions always are.
    const std::optional<int> scrolled = installedSection
        ? OllamaPicker::scrollHeight(items.size(), m_options.sizing)
        : std::nullopt;
    if (scrolled) {
        auto *area = new QScrollArea(section);
        area->setObjectName(QStringLiteral("installedScroll"));
        area->setFrameShape(QFrame::NoFrame);
        // Lets the rows follow the width of the area; the horizontal bar is off, so a wider row
        // could not be reached by scrolling.
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setFixedHeight(*scrolled);
        auto *rows = new QWidget(area);
        auto *rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 2, 0);
        rowColumn->setSpacing(m_options.sizing.rowSpacing);
        for (const OllamaPickerItem &item : items)
            rowColumn->addWidget(makeRow(item));
        // Takes up spare height, so that rows shorter than the area stay at the top and are not
        // spread out.
        rowColumn->addStretch();
        area->setWidget(rows);
        column->addWidget(area);
    } else {
        for (const OllamaPickerItem &item : items)
            column->addWidget(makeRow(item));
    }
    if (installedSection && OllamaPicker::hasUntested(items)) {
        column->addWidget(markedUpLabel(
            QStringLiteral("Models without a <b>Tested</b> mark aren't verified by Vantorel "
                           "\u2014 use at your own discretion."),
            KitFonts::kCaption2, KitColors::tertiary(dark), section));
    }
    return section;
}

// Builds a row from left to right: chip symbol, details and, for a selectable model, the selection
// mark. It starts as a child of m_content and is moved to its real parent when the caller adds it
// to a layout.
QWidget *OllamaModelPicker::makeRow(const OllamaPickerItem &item)
{
    const bool dark = isDark(this);
    const bool selected = item.isSelected(m_selectedModelID);
    // The item is captured by copy, because the list it comes from is a temporary that is gone
    // long before a click.
    auto *row = new PickerRow(
        selected, [this, item] { tapRow(item); }, m_content);
    row->setObjectName(item.id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 9, 12, 9);
    line->setSpacing(11);
    const bool selectable = item.isSelectable();
    line->addWidget(selectable
                        ? symbolLabel(QStringLiteral("cpu.fill"), 15, KitColors::accent(dark), row)
                        : symbolLabel(QStringLiteral("cpu"), 15, KitColors::tertiary(dark), row));

    auto *details = new QWidget(row);
    auto *column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    // The name has the stretch, so it gets the width that size, mark and badge leave over, and it
    // is the part that is cut when the row is narrow.
    first->addWidget(
        new ElidedLabel(item.displayName, KitFonts::system(KitFonts::kCallout, QFont::DemiBold),
                        item.isInstalled() ? KitColors::primary(dark) : KitColors::secondary(dark),
                        details),
        1);
    if (item.size)
        first->addWidget(textLabel(*item.size, KitFonts::kCaption2, QFont::Normal,
                                   KitColors::tertiary(dark), details));
    // The mark is for installed models; in the suggested section the subtitle already says that
    // all of them are tested.
    if (item.isInstalled() && item.tested) {
        auto *tested = new QWidget(details);
        auto *mark = new QHBoxLayout(tested);
        mark->setContentsMargins(0, 0, 0, 0);
        mark->setSpacing(2);
        mark->addWidget(symbolLabel(QStringLiteral("checkmark.seal.fill"), 10,
                                    KitColors::accent(dark), tested));
        mark->addWidget(textLabel(QStringLiteral("Tested"), KitFonts::kCaption2, QFont::Medium,
                                  KitColors::accent(dark), tested));
        first->addWidget(tested);
    }
    first->addWidget(statusBadge(item, dark, details));
    column->addLayout(first);
    if (item.blurb) {
        QLabel *blurb = textLabel(*item.blurb, KitFonts::kCaption, QFont::Normal,
                                  KitColors::secondary(dark), details);
        blurb->setWordWrap(true);
        column->addWidget(blurb);
    }
    // An installed model shows one line at most: the reason it cannot be used comes before its
    // context length. A model that is not installed gets the button for its pull command instead.
    if (item.isInstalled()) {
        const OllamaModelInfo &info = *item.installedInfo;
        if (const std::optional<QString> reason = info.incompatibilityReason())
            column->addWidget(textLabel(*reason, KitFonts::kCaption2, QFont::Normal,
                                        KitColors::secondary(dark), details));
        else if (info.contextLength)
            column->addWidget(textLabel(OllamaPicker::contextText(*info.contextLength),
                                        KitFonts::kCaption2, QFont::Normal,
                                        KitColors::tertiary(dark), details));
    } else {
        column->addSpacing(3);
        auto *copy = new PullCopyButton(item.pullCommand, m_options.copiedMilliseconds, details);
        copy->setObjectName(QStringLiteral("pullCopy"));
        column->addWidget(copy, 0, Qt::AlignLeft);
    }
    line->addWidget(details, 1);
    // The empty or filled circle appears on rows that react to a click, so its absence tells the
    // user that the model cannot be chosen.
    if (selectable) {
        line->addWidget(
            selected ? symbolLabel(QStringLiteral("checkmark.circle.fill"), 16,
                                   KitColors::accent(dark), row)
                     : symbolLabel(QStringLiteral("circle"), 16,
                                   KitColors::withOpacity(KitColors::tertiary(dark), 0.6), row));
    }
    return row;
}

} // namespace vantorel
