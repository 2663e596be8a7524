/*
 * Takes an encrypted TablePlus export and its password, and brings the connections in. A file
 * arrives through the panel or a drop, and both end in setFile(), which enables Import.
 * runImport() decodes the file in the background, and finishImport() applies the result back on
 * the view's thread. It then either shows an error on the form or switches to the summary page,
 * whose button hands the summary to the host. m_busy and m_summary keep an import from starting
 * twice or again after success.
 */
#include "TablePlusBulkImportView.h"

#include "OpenPanel.h"
#include "core/onboarding/TablePlusImportTexts.h"
#include "core/platform/Background.h"
#include "core/platform/UserFacingError.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitText.h"
#include "ui/kit/StyledButton.h"
#include "ui/onboarding/TablePlusFileImportHelp.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// The constructor sizes the column with these and placeHelpCard() starts the card after them, at
// 52 + 470 + 20 = 542. A change moves both together.
constexpr int kColumnWidth = 470;
constexpr int kLeading = 52;
// Between the column and the help card, and the card and the trailing edge.
constexpr int kHelpGap = 20;

// The keypad's Enter carries KeypadModifier, so that one is masked out. Shift, Ctrl or Alt with
// Return does not count as plain.
bool isPlainReturn(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The text is shown as plain text, so names or messages with markup characters appear as they are.
// The parent may be null if the caller hands the label to symbolRow(), which adopts it.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent,
                  bool wraps = true)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(wraps);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A symbol beside a wrapping text, as the error and summary lines are drawn.
QWidget *symbolRow(const QString &symbol, QLabel *label, const QColor &color, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new KitSymbolView(symbol, 14, row);
    icon->setColor(color);
    // The row takes over the label and deletes it with itself, whatever parent it had.
    label->setParent(row);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

// The spinner is added in front and the title stays, so a busy button has three items and an idle
// one two.
QList<StyledButton::Item> returnButtonItems(const QString &title, bool busy)
{
    QList<StyledButton::Item> items;
    if (busy)
        items.append({StyledButton::Item::Kind::Spinner, {}, 12, QFont::Normal, 1});
    items.append({StyledButton::Item::Kind::Text, title, 15, QFont::DemiBold, 1});
    items.append(
        {StyledButton::Item::Kind::Symbol, QStringLiteral("return"), 12, QFont::DemiBold, 0.55});
    return items;
}

} // namespace

// The dashed drop target that also opens the file panel when clicked.
class TablePlusDropZone : public QAbstractButton
{
public:
    // Gets the dropped paths and answers whether one was taken; dropEvent() passes that answer on
    // to the drag source.
    std::function<bool(const QStringList &)> onDrop;

    explicit TablePlusDropZone(QWidget *parent) : QAbstractButton(parent)
    {
        setAcceptDrops(true);
        setCursor(Qt::PointingHandCursor);
        const bool dark = KitColors::isDark(parent);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 22, 14, 22);
        layout->setSpacing(6);
        m_emptySymbol = new KitSymbolView(QStringLiteral("arrow.down.doc"), 22, this);
        m_emptySymbol->setColor(KitColors::secondary(dark));
        m_fileSymbol = new KitSymbolView(QStringLiteral("doc.fill"), 22, this);
        m_fileSymbol->setColor(KitColors::systemGreen(dark));
        m_main = textLabel(QString(), KitFonts::system(KitFonts::kCallout),
                           KitColors::secondary(dark), this, false);
        m_caption = textLabel(QString(), KitFonts::system(KitFonts::kCaption),
                              KitColors::tertiary(dark), this, false);
        for (QWidget *child :
             {static_cast<QWidget *>(m_emptySymbol), static_cast<QWidget *>(m_fileSymbol),
              static_cast<QWidget *>(m_main), static_cast<QWidget *>(m_caption)}) {
            // Lets clicks on the symbols and texts through to the button; otherwise the labels
            // would lie in the way of the click that opens the panel.
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(child, 0, Qt::AlignHCenter);
        }
        // Keeps the text's width out of the layout's demands, so a long file name cannot widen the
        // zone. elide() fits the name to the width instead.
        m_main->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_main->setAlignment(Qt::AlignHCenter);
        setFile(QString());
    }

    // Changes only what the zone shows, with an empty path meaning that no file is chosen. The
    // full path for the import is kept in the view. For /tmp/team.tableplusconnection the zone
    // keeps just team.tableplusconnection.
    void setFile(const QString &path)
    {
        const bool dark = KitColors::isDark(this);
        m_fileName = path.isEmpty() ? QString() : QFileInfo(path).fileName();
        m_emptySymbol->setVisible(path.isEmpty());
        m_fileSymbol->setVisible(!path.isEmpty());
        QPalette palette = m_main->palette();
        palette.setColor(QPalette::WindowText,
                         path.isEmpty() ? KitColors::secondary(dark) : KitColors::primary(dark));
        m_main->setPalette(palette);
        m_caption->setText(path.isEmpty() ? QStringLiteral(".tableplusconnection")
                                          : QStringLiteral("Click to choose a different file"));
        elide();
    }

    // The text as drawn: the name, possibly shortened in the middle, or the invitation while there
    // is no file.
    QString shownName() const { return m_main->text(); }
    bool targeted() const { return m_targeted; }

    QSize sizeHint() const override { return QSize(kColumnWidth, layout()->sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = KitColors::isDark(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the pen's width of 1.5, so the outline lies wholly inside the widget and is not cut
        // at its edge.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        painter.fillPath(
            shape, KitColors::withOpacity(KitColors::primary(dark), m_targeted ? 0.08 : 0.04));
        // Flat caps keep the dashes at their set length; square or round caps would lengthen each
        // one and narrow the gaps.
        QPen pen(m_targeted ? KitColors::accent(dark)
                            : KitColors::withOpacity(KitColors::secondary(dark), 0.35),
                 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths are in units of the pen width.
        pen.setDashPattern({6 / 1.5, 4 / 1.5});
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawPath(shape);
    }

    // The room for the name depends on the width. elide() starts from the full m_fileName each
    // time, so a name shortened earlier grows back when the zone gets wider.
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractButton::resizeEvent(event);
        elide();
    }

    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // A drag without URLs stays unaccepted, so the zone is not highlighted and gets no drop.
        // Which files are fit is decided only at the drop.
        if (!event->mimeData()->hasUrls())
            return;
        setTargeted(true);
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { setTargeted(false); }
    void dropEvent(QDropEvent *event) override
    {
        // Qt sends no leave event when a drag ends in a drop, so the highlight has to be cleared
        // here too.
        setTargeted(false);
        QStringList paths;
        // A URL that is not a local file still gives its path part, and the handler decides on the
        // whole list.
        for (const QUrl &url : event->mimeData()->urls())
            paths.append(url.isLocalFile() ? url.toLocalFile() : url.path());
        if (onDrop && onDrop(paths))
            event->acceptProposedAction();
        else
            event->ignore();
    }

private:
    void setTargeted(bool targeted)
    {
        m_targeted = targeted;
        update();
    }

    void elide()
    {
        if (m_fileName.isEmpty()) {
            m_main->setText(QStringLiteral("Drop your export here, or click to browse"));
            return;
        }
        // The 28 are the layout's side margins, 14 each: a zone 470 wide leaves 442 for the name.
        // The floor of 40 keeps the room positive before the zone has its real width.
        const int room = std::max(40, width() - 28);
        m_main->setText(m_main->fontMetrics().elidedText(m_fileName, Qt::ElideMiddle, room));
        m_main->setToolTip(KitText::toolTip(m_fileName));
    }

    KitSymbolView *m_emptySymbol;
    KitSymbolView *m_fileSymbol;
    QLabel *m_main;
    QLabel *m_caption;
    QString m_fileName;
    bool m_targeted = false;
};

TablePlusBulkImportView::TablePlusBulkImportView(ModelContext &context,
                                                 const QString &finishButtonTitle,
                                                 std::function<void()> onCancel,
                                                 std::function<void(const Summary &)> onFinish,
                                                 bool scrolls, QWidget *parent,
                                                 TablePlusBulkImporter importer)
    : QWidget(parent),
      m_context(context),
      m_finishTitle(finishButtonTitle),
      m_onCancel(std::move(onCancel)),
      m_onFinish(std::move(onFinish)),
      m_importer(importer)
{
    // The help card is in no layout. resizeEvent() places it, and it is kept below its siblings so
    // that it cannot cover the column.
    const bool dark = KitColors::isDark(this);
    m_help = new TablePlusFileImportHelp(KitColors::primary(dark),
                                         TablePlusImportTexts::exportSteps(), this);

    // The order sets the page numbers: the form is 0 and shown first, the summary is 1, which
    // showSummary() switches to by number.
    m_pages = new QStackedWidget;
    m_pages->addWidget(buildForm());
    m_pages->addWidget(buildSummary());
    m_pages->setFixedWidth(kColumnWidth);

    auto *column = new QWidget;
    auto *columnLayout = new QHBoxLayout(column);
    columnLayout->setContentsMargins(kLeading, 28, 0, 28);
    columnLayout->addWidget(m_pages, 1, Qt::AlignVCenter);
    columnLayout->addStretch(0);
    column->setMaximumWidth(kLeading + kColumnWidth);
    column->setMinimumWidth(kLeading + kColumnWidth);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // With scrolls set, the column can be moved when the view is too low for it, though no bars
    // are shown. Otherwise it sits in the view directly, centred in the height.
    if (scrolls) {
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(column);
        scroll->setFixedWidth(kLeading + kColumnWidth);
        // Has to come after setWidget(), which turns the background filling on for the widget it
        // is given. Earlier it would be undone, and the column would hide what lies behind it.
        column->setAutoFillBackground(false);
        root->addWidget(scroll, 0);
    } else {
        column->setParent(this);
        root->addWidget(column, 0, Qt::AlignVCenter);
    }
    root->addStretch(1);
    m_help->lower();
}

TablePlusBulkImportView::~TablePlusBulkImportView() = default;

// Creates the widgets that setFile(), setError() and setBusy() use without null checks, so it must
// run in the constructor before any of them can be called.
QWidget *TablePlusBulkImportView::buildForm()
{
    const bool dark = KitColors::isDark(this);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    layout->addWidget(textLabel(QStringLiteral("Import all TablePlus connections"),
                                KitFonts::system(28, QFont::Light), KitColors::primary(dark),
                                page));
    layout->addWidget(textLabel(
        QStringLiteral("Pick the encrypted export file from TablePlus and enter its password. "
                       "We'll recreate your connections and groups."),
        KitFonts::system(KitFonts::kTitle3), KitColors::secondary(dark), page));

    auto *fileGroup = new QVBoxLayout;
    fileGroup->setContentsMargins(0, 2, 0, 0);
    fileGroup->setSpacing(7);
    fileGroup->addWidget(textLabel(QStringLiteral("Export file"),
                                   KitFonts::system(KitFonts::kSubheadline),
                                   KitColors::secondary(dark), page));
    m_drop = new TablePlusDropZone(page);
    m_drop->onDrop = [this](const QStringList &paths) {
        return handleDrop(paths);
    };
    connect(m_drop, &QAbstractButton::clicked, this, &TablePlusBulkImportView::chooseFile);
    fileGroup->addWidget(m_drop);
    layout->addLayout(fileGroup);

    auto *passwordGroup = new QVBoxLayout;
    passwordGroup->setSpacing(7);
    passwordGroup->addWidget(textLabel(QStringLiteral("Export password"),
                                       KitFonts::system(KitFonts::kSubheadline),
                                       KitColors::secondary(dark), page));
    m_password = new QLineEdit(page);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("The password you set in TablePlus"));
    m_password->setFont(KitFonts::system(KitFonts::kBody));
    m_password->setFrame(false);
    const QColor fill = KitColors::withOpacity(KitColors::primary(dark), 0.05);
    m_password->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(%1, %2, %3, %4); "
                                             "border-radius: 12px; padding: 12px 14px; }")
                                  .arg(fill.red())
                                  .arg(fill.green())
                                  .arg(fill.blue())
                                  .arg(fill.alphaF()));
    // Return in the password field starts the import; the filter sees the key before the field
    // does.
    m_password->installEventFilter(this);
    passwordGroup->addWidget(m_password);
    layout->addLayout(passwordGroup);

    m_errorText = textLabel(QString(), KitFonts::system(KitFonts::kCallout),
                            KitColors::systemRed(dark), page);
    m_errorRow = symbolRow(QStringLiteral("exclamationmark.triangle.fill"), m_errorText,
                           KitColors::systemRed(dark), page);
    m_errorRow->hide();
    layout->addWidget(m_errorRow);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(18);
    m_import = new StyledButton(StyledButton::Look::Primary, page);
    m_import->setItems(returnButtonItems(QStringLiteral("Import"), false), 10);
    // Stays off until setFile() gets a path. The password is not checked here, so an empty one can
    // be tried.
    m_import->setEnabled(false);
    connect(m_import, &QAbstractButton::clicked, this, &TablePlusBulkImportView::runImport);
    m_back = kitSecondaryButton(QStringLiteral("Back"), page);
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    buttons->addWidget(m_import, 0, Qt::AlignVCenter);
    buttons->addWidget(m_back, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

// Builds the page empty at the start; showSummary() fills in the headline and the skipped lines
// once there is a result.
QWidget *TablePlusBulkImportView::buildSummary()
{
    const bool dark = KitColors::isDark(this);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    layout->addWidget(textLabel(QStringLiteral("Import complete"),
                                KitFonts::system(28, QFont::Light), KitColors::primary(dark),
                                page));
    m_headline = textLabel(QString(), KitFonts::system(KitFonts::kTitle3, QFont::Medium),
                           KitColors::systemGreen(dark), page);
    layout->addWidget(symbolRow(QStringLiteral("checkmark.circle.fill"), m_headline,
                                KitColors::systemGreen(dark), page));
    // Holds nothing but the rows for skipped items, which shownSkippedLines() relies on when it
    // walks through it.
    m_skipped = new QVBoxLayout;
    m_skipped->setSpacing(10);
    layout->addLayout(m_skipped);
    auto *finishRow = new QHBoxLayout;
    finishRow->setContentsMargins(0, 4, 0, 0);
    m_finish = new StyledButton(StyledButton::Look::Primary, page);
    m_finish->setItems(returnButtonItems(m_finishTitle, false), 10);
    // The summary is passed on only when the user presses the button, not when the import ends;
    // importEnded() tells of that earlier.
    connect(m_finish, &QAbstractButton::clicked, this, [this] {
        if (m_onFinish && m_summary)
            m_onFinish(*m_summary);
    });
    finishRow->addWidget(m_finish);
    finishRow->addStretch(1);
    layout->addLayout(finishRow);
    layout->addStretch(1);
    return page;
}

QWidget *TablePlusBulkImportView::dropZone() const
{
    return m_drop;
}

QString TablePlusBulkImportView::importPassword() const
{
    return m_password->text();
}

// Reads the lines back from the widgets, so it answers what is on screen. It is empty until a
// summary with skipped items is shown.
QStringList TablePlusBulkImportView::shownSkippedLines() const
{
    QStringList lines;
    for (int i = 0; i < m_skipped->count(); ++i) {
        if (QWidget *row = m_skipped->itemAt(i)->widget()) {
            if (auto *label = row->findChild<QLabel *>())
                lines << label->text();
        }
    }
    return lines;
}

std::optional<QString> TablePlusBulkImportView::systemFilePanel(QWidget *parent)
{
    // Any data file may be chosen; the importer tells what is wrong with another kind.
    return runOpenPanel(parent, QStringLiteral("Choose"),
                        {QStringLiteral("TablePlus exports (*.tableplusconnection)"),
                         QStringLiteral("All files (*)")});
}

// The Return key gets here without the Import button, so the button being disabled is not enough
// and the same conditions are tested again. A finished import also stops a second one.
void TablePlusBulkImportView::runImport()
{
    if (m_file.isEmpty() || m_busy || m_summary)
        return;
    setBusy(true);
    setError(std::nullopt);
    // The worker gets its own copies and never touches the view. Typing another password or
    // picking another file meanwhile does not affect the running import.
    const TablePlusBulkImporter importer = m_importer;
    const QString path = m_file;
    const QString password = m_password->text();
    QFuture<TablePlusBulkImporter::Decoded> decoding = runInBackground(
        [importer, path, password] { return importer.decodeFile(path, password); });
    // As a child of the view, the watcher goes with it. If the view closes during decoding,
    // finishImport() is not called and nothing is applied.
    m_watcher = new QFutureWatcher<TablePlusBulkImporter::Decoded>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, &TablePlusBulkImportView::finishImport);
    // Set after the connection, so that even a decode that is already done is reported.
    m_watcher->setFuture(decoding);
}

// Runs on the view's thread, where the model may be changed while the widgets are in use. Each way
// out clears the busy state, sets the error or the summary, and only then emits importEnded(), so
// a listener finds the final state.
void TablePlusBulkImportView::finishImport()
{
    QFutureWatcher<TablePlusBulkImporter::Decoded> *watcher = m_watcher;
    m_watcher = nullptr;
    // The watcher is the sender of the signal being handled, so it must not be deleted at once. It
    // stays valid for the result() call below.
    watcher->deleteLater();
    Summary summary;
    try {
        // result() throws again what the decoding threw, so a failure to decode and a failure to
        // apply both land in the one handler below.
        summary = TablePlusBulkImporter::apply(watcher->future().result(), m_context);
    } catch (const std::exception &error) {
        setBusy(false);
        setError(userFacingMessage(std::current_exception(), QString::fromUtf8(error.what())));
        Q_EMIT importEnded();
        return;
    }
    setBusy(false);
    // An import that brought in nothing counts as a failure: the form stays, m_summary stays
    // empty, and the user can try again with another file or password.
    if (const std::optional<QString> nothing
        = TablePlusImportTexts::nothingImportedMessage(summary))
        setError(nothing);
    else
        showSummary(summary);
    Q_EMIT importEnded();
}

// Runs at most once for a view, since runImport() refuses as soon as m_summary is set. That is why
// the skipped rows are only added and never cleared.
void TablePlusBulkImportView::showSummary(const Summary &summary)
{
    m_summary = summary;
    m_headline->setText(TablePlusImportTexts::headline(summary));
    const bool dark = KitColors::isDark(this);
    for (const QString &line : TablePlusImportTexts::skippedLines(summary)) {
        // Created without a parent, because symbolRow() puts it into its row straight away.
        QLabel *label = textLabel(line, KitFonts::system(KitFonts::kCallout),
                                  KitColors::secondary(dark), nullptr);
        m_skipped->addWidget(
            symbolRow(QStringLiteral("info.circle"), label, KitColors::secondary(dark), this));
    }
    m_pages->setCurrentIndex(1);
    // The focus may still be in the password field, which is on the page just hidden.
    m_finish->setFocus();
}

// Without a panel it acts as if the user had cancelled. A cancel leaves the chosen file and a
// shown error as they were.
void TablePlusBulkImportView::chooseFile()
{
    const std::optional<QString> path = m_panel ? m_panel(this) : std::nullopt;
    if (!path)
        return;
    setFile(*path);
    setError(std::nullopt);
}

// A refused drop shows the reason but keeps the file chosen before, so Import still works with
// that one. Of several usable paths only one is taken.
bool TablePlusBulkImportView::handleDrop(const QStringList &paths)
{
    const std::optional<QString> path = TablePlusImportTexts::firstExportFile(paths);
    if (!path) {
        setError(TablePlusImportTexts::dropRefusedMessage());
        return false;
    }
    setFile(*path);
    setError(std::nullopt);
    return true;
}

// The single place that changes the file, which keeps the path, the drop zone and the button in
// step. While an import runs the new file is accepted, but the button stays off until
// setBusy(false).
void TablePlusBulkImportView::setFile(const QString &path)
{
    m_file = path;
    m_drop->setFile(path);
    m_import->setEnabled(!m_file.isEmpty() && !m_busy);
}

// Nothing as the error clears the text and hides the row, so the form closes up the gap.
void TablePlusBulkImportView::setError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorText->setText(error.value_or(QString()));
    m_errorRow->setVisible(error.has_value());
}

void TablePlusBulkImportView::setBusy(bool busy)
{
    m_busy = busy;
    m_import->setItems(returnButtonItems(QStringLiteral("Import"), busy), 10);
    // Ending the busy state does not simply enable the button: it also needs a file, the same rule
    // as in setFile().
    m_import->setEnabled(!m_file.isEmpty() && !m_busy);
}

void TablePlusBulkImportView::placeHelpCard()
{
    // Whole, beside the column and inside the trailing edge, never cut by it.
    const int left = kLeading + kColumnWidth + kHelpGap;
    // The rectangle is given by its corners, and QRect counts both in, hence the - 1. A view 1000
    // wide gives 542 to 979, which is 438 wide and leaves 20 free at the right.
    const QRect frame = KitPainting::fittedFrame(
        QRect(QPoint(left, 0), QPoint(width() - 1 - kHelpGap, height() - 1)),
        TablePlusFileImportHelp::kNaturalSize);
    // An empty frame means there is no room for the card, and it is hidden rather than squeezed
    // in.
    m_help->setVisible(!frame.isEmpty());
    m_help->setGeometry(frame);
    m_help->lower();
}

// The card gets its place only here, so a change to its position or size rules shows with the next
// resize.
void TablePlusBulkImportView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHelpCard();
}

// Return does what the main button of the current page does: Finish once there is a summary,
// Import before that.
void TablePlusBulkImportView::keyPressEvent(QKeyEvent *event)
{
    if (isPlainReturn(event)) {
        if (m_summary)
            m_finish->click();
        else
            runImport();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Answering true uses up the key, so it does not travel on to keyPressEvent() and ask for the
// import a second time. Other keys reach the field as usual.
bool TablePlusBulkImportView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_password && event->type() == QEvent::KeyPress
        && isPlainReturn(static_cast<QKeyEvent *>(event))) {
        runImport();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantorel
