#include "NewConnectionSheet.h"

#include "ConnectionFormFields.h"
#include "ConnectionFormPane.h"
#include "DriverPickerView.h"
#include "GroupEditSheet.h"
#include "ImportFromURLSheet.h"
#include "OpenPanel.h"
#include "TablePlusBulkImportView.h"
#include "core/app/WorkspaceCommands.h"
#include "core/connections/ConnectionFormRules.h"
#include "core/platform/AppNotifications.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/DemoConnection.h"
#include "core/store/FetchObserver.h"
#include "core/store/StoreDiagnostics.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitImportButton.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitSelect.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitText.h"
#include "ui/kit/TestConnectionButton.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kTablePlusMinHeight = 560;
const QString kSaveAlertTitle = QStringLiteral("Could not save connection");

bool isPlainReturn(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QPushButton *plainButton(const QString &text, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
    return button;
}

QLabel *coloredLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

std::optional<QString> systemKeyPanel(QWidget *parent)
{
    return runOpenPanel(parent, QStringLiteral("Choose an OpenSSH private key"));
}

} // namespace

NewConnectionSheet::NewConnectionSheet(ModelContext &context, const ConnectionFormMode &mode,
                                       QWidget *parent, std::function<void()> dismiss)
    : QDialog(parent),
      m_context(context),
      m_form(new ConnectionForm(mode, this)),
      m_dismiss(std::move(dismiss)),
      m_keyPanel(&systemKeyPanel)
{
    setWindowTitle(mode.isEdit() ? QStringLiteral("Edit connection")
                                 : QStringLiteral("New connection"));
    setWindowModality(Qt::WindowModal);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFixedWidth(kWidth);
    setMaximumHeight(kMaxHeight);
    resize(kWidth, kMaxHeight);

    m_groups = new FetchObserver(
        &m_context,
        FetchDescriptor::of<ConnectionGroup>().sortedBy(ConnectionGroup::Field::sortOrder), this);
    connect(m_groups, &FetchObserver::changed, this, &NewConnectionSheet::updateGroups);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    m_picker = new DriverPickerView(
        QStringLiteral("New connection"), QStringLiteral("Choose a database to connect to."),
        [this](DatabaseEngine engine) { m_form->selectEngine(engine); },
        [this] { openSampleDatabase(); }, [this] { showTablePlusImport(); },
        {DatabaseEngine::postgres, DatabaseEngine::sqlite, DatabaseEngine::mysql,
         DatabaseEngine::sqlserver},
        m_pages);
    m_pages->addWidget(m_picker);

    m_close = plainButton(QString(), KitColors::secondary(KitColors::isDark(this)), this);
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setFixedSize(24, 24);
    m_close->setStyleSheet(QStringLiteral("QPushButton { border-radius: 12px; background: "
                                          "rgba(128, 128, 128, 40); }"));
    auto *mark = new KitSymbolView(QStringLiteral("xmark"), 11, m_close);
    mark->setColor(KitColors::secondary(KitColors::isDark(this)));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->move(6, 6);
    connect(m_close, &QPushButton::clicked, this, &NewConnectionSheet::dismissSheet);

    connect(m_form, &ConnectionForm::stepChanged, this, &NewConnectionSheet::showStep);
    // SQLite and network engines show different sections (a URL import or the prefill of an
    // edit may switch between them).
    connect(m_form->values(), &ConnectionFormValues::engineChanged, this, [this] {
        if (m_form->step() == ConnectionForm::Step::configure)
            showStep();
    });
    connect(m_form, &ConnectionForm::valuesChanged, this, &NewConnectionSheet::updateButtons);
    connect(m_form, &ConnectionForm::valuesChanged, this, &NewConnectionSheet::updateHeader);
    connect(m_form, &ConnectionForm::testStatusChanged, this, &NewConnectionSheet::updateStatusRow);
    connect(m_form, &ConnectionForm::testStatusChanged, this, &NewConnectionSheet::updateButtons);
    connect(m_form, &ConnectionForm::savingChanged, this, &NewConnectionSheet::updateButtons);
    connect(m_form, &ConnectionForm::saveErrorChanged, this, &NewConnectionSheet::showSaveError);
    connect(m_form, &ConnectionForm::saved, this, &NewConnectionSheet::dismissSheet);
    showStep();
    placeCloseButton();
}

NewConnectionSheet::~NewConnectionSheet() = default;

ConnectionFormPane *NewConnectionSheet::pane() const
{
    return m_pane;
}

QPushButton *NewConnectionSheet::chooseDifferentButton() const
{
    return m_chooseDifferent;
}

KitImportButton *NewConnectionSheet::importURLButton() const
{
    return m_importURL;
}

KitPrimaryActionButton *NewConnectionSheet::primaryButton() const
{
    return m_primary;
}

TestConnectionButton *NewConnectionSheet::testButton() const
{
    return m_test;
}

QPushButton *NewConnectionSheet::cancelButton() const
{
    return m_cancel;
}

QWidget *NewConnectionSheet::statusRow() const
{
    return m_status;
}

QLabel *NewConnectionSheet::statusLabel() const
{
    return m_statusText;
}

QPushButton *NewConnectionSheet::cancelTestButton() const
{
    return m_cancelTest;
}

QMessageBox *NewConnectionSheet::saveAlert() const
{
    return m_alert;
}

ImportFromURLSheet *NewConnectionSheet::importSheet() const
{
    return m_importSheet;
}

GroupEditSheet *NewConnectionSheet::groupSheet() const
{
    return m_groupSheet;
}

QDialog *NewConnectionSheet::tablePlusSheet() const
{
    return m_tablePlusSheet;
}

TablePlusBulkImportView *NewConnectionSheet::tablePlusView() const
{
    return m_tablePlusView;
}

void NewConnectionSheet::showStep()
{
    if (m_form->step() == ConnectionForm::Step::pickDriver) {
        m_pages->setCurrentWidget(m_picker);
        return;
    }
    buildPane();
    m_pages->setCurrentWidget(m_pane);
}

void NewConnectionSheet::buildPane()
{
    ConnectionFormValues *values = m_form->values();
    const bool sqlite = values->engine() == DatabaseEngine::sqlite;
    if (m_pane && m_paneIsSQLite == sqlite)
        return;
    if (m_pane)
        m_pane->deleteLater();
    m_paneIsSQLite = sqlite;

    ConnectionFormParts parts;
    parts.passwordPlaceholder = m_form->secretPlaceholder();
    parts.groups = m_groups->typedResults<ConnectionGroup>();
    parts.bindsGroup = true;
    parts.onCreateGroup = [this] {
        showNewGroupSheet();
    };
    parts.bindsEngine = true;
    parts.bindsFilePath = true;
    if (sqlite)
        parts.encryption = SQLiteEncryptionBindings {values, m_form->secretPlaceholder()};
    else
        parts.ssh
            = SSHFormBindings {values, [this] { chooseSSHKey(); }, m_form->secretPlaceholder()};
    ConnectionFormPane::HostViews hostViews;
    hostViews.importBar = m_form->isEditing() ? nullptr : buildImportBar();
    hostViews.status = buildStatusRow();
    hostViews.actions = buildActionRow();
    m_pane = new ConnectionFormPane(m_form->formTitle(), m_form->formSubtitle(), values, parts,
                                    true, hostViews, m_pages);
    m_pages->addWidget(m_pane);
    updateHeader();
    updateButtons();
    updateStatusRow();
    m_close->raise();
}

QWidget *NewConnectionSheet::buildImportBar()
{
    const bool dark = KitColors::isDark(this);
    auto *bar = new QWidget;
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_chooseDifferent = plainButton(QStringLiteral("‹  Choose a different database"),
                                    KitColors::secondary(dark), bar);
    m_chooseDifferent->setFont(KitFonts::system(KitFonts::kCallout));
    connect(m_chooseDifferent, &QPushButton::clicked, this,
            [this] { m_form->setStep(ConnectionForm::Step::pickDriver); });
    column->addWidget(m_chooseDifferent, 0, Qt::AlignLeft);
    m_importURL = new KitImportButton(QStringLiteral("Import from URL"), QStringLiteral("link"),
                                      std::nullopt, bar);
    connect(m_importURL, &QAbstractButton::clicked, this, &NewConnectionSheet::showImportSheet);
    column->addWidget(m_importURL);
    return bar;
}

QWidget *NewConnectionSheet::buildStatusRow()
{
    const bool dark = KitColors::isDark(this);
    m_status = new QWidget;
    auto *row = new QHBoxLayout(m_status);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_spinner = new KitBusyIndicator(QSize(40, 6), KitBusyIndicator::Shape::bar, m_status);
    auto *success = new KitSymbolView(QStringLiteral("checkmark.circle.fill"), 14, m_status);
    success->setColor(KitColors::systemGreen(dark));
    m_successIcon = success;
    auto *failure
        = new KitSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, m_status);
    failure->setColor(KitColors::systemRed(dark));
    m_failureIcon = failure;
    m_statusText = coloredLabel(QString(), KitFonts::system(KitFonts::kCallout),
                                KitColors::secondary(dark), m_status);
    m_statusText->setWordWrap(true);
    m_cancelTest = plainButton(QStringLiteral("Cancel"), KitColors::secondary(dark), m_status);
    QFont underlined = KitFonts::system(KitFonts::kCallout);
    underlined.setUnderline(true);
    m_cancelTest->setFont(underlined);
    connect(m_cancelTest, &QPushButton::clicked, m_form, &ConnectionForm::cancelTest);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(success, 0, Qt::AlignTop);
    row->addWidget(failure, 0, Qt::AlignTop);
    row->addWidget(m_statusText, 0);
    row->addWidget(m_cancelTest, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return m_status;
}

QWidget *NewConnectionSheet::buildActionRow()
{
    auto *actions = new QWidget;
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_primary = new KitPrimaryActionButton(m_form->primaryTitle(), false, actions);
    m_test = new TestConnectionButton(false, actions);
    m_cancel = plainButton(QStringLiteral("Cancel"), KitColors::secondary(KitColors::isDark(this)),
                           actions);
    connect(m_primary, &QAbstractButton::clicked, this, &NewConnectionSheet::save);
    connect(m_test, &QAbstractButton::clicked, this, &NewConnectionSheet::test);
    connect(m_cancel, &QPushButton::clicked, this, &NewConnectionSheet::dismissSheet);
    row->addWidget(m_primary, 0, Qt::AlignVCenter);
    row->addWidget(m_test, 0, Qt::AlignVCenter);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return actions;
}

void NewConnectionSheet::updateHeader()
{
    if (!m_pane)
        return;
    m_pane->titleLabel()->setText(m_form->formTitle());
    m_pane->subtitleLabel()->setText(m_form->formSubtitle());
    const DatabaseEngine engine = m_form->values()->engine();
    if (m_importURL)
        m_importURL->setVisible(engine == DatabaseEngine::postgres
                                || engine == DatabaseEngine::mysql);
}

void NewConnectionSheet::updateButtons()
{
    if (!m_primary || !m_pane)
        return;
    const bool saving = m_form->isSaving();
    const QString rule = m_form->unmetRule();
    const bool testing = m_form->testStatus().kind == ConnectionForm::TestStatus::Kind::testing;
    m_primary->setBusy(saving);
    m_primary->setEnabled(rule.isEmpty() && !saving);
    m_test->setDisabledFlag(!rule.isEmpty() || testing || saving);
    // No message in the form: the disabled buttons say what is missing.
    m_primary->setToolTip(rule);
    m_test->setToolTip(rule);
    m_pane->setEnabled(!saving);
    m_close->setEnabled(!saving);
}

void NewConnectionSheet::updateStatusRow()
{
    if (!m_status)
        return;
    using Kind = ConnectionForm::TestStatus::Kind;
    const ConnectionForm::TestStatus status = m_form->testStatus();
    const bool dark = KitColors::isDark(this);
    m_status->setVisible(status.kind != Kind::idle);
    m_spinner->setVisible(status.kind == Kind::testing);
    m_cancelTest->setVisible(status.kind == Kind::testing);
    m_successIcon->setVisible(status.kind == Kind::success);
    m_failureIcon->setVisible(status.kind == Kind::failure);
    m_statusText->setWordWrap(status.kind == Kind::failure);
    QPalette palette = m_statusText->palette();
    switch (status.kind) {
    case Kind::idle:
        m_statusText->clear();
        break;
    case Kind::testing:
        m_statusText->setText(QStringLiteral("Testing connection…"));
        m_statusText->setFont(KitFonts::system(KitFonts::kCallout));
        palette.setColor(QPalette::WindowText, KitColors::secondary(dark));
        break;
    case Kind::success:
        // The server's version stays in the status; the row only says it works.
        m_statusText->setText(QStringLiteral("Connection works"));
        m_statusText->setFont(KitFonts::system(KitFonts::kCallout, QFont::Medium));
        palette.setColor(QPalette::WindowText, KitColors::systemGreen(dark));
        break;
    case Kind::failure:
        m_statusText->setText(status.text);
        m_statusText->setFont(KitFonts::system(KitFonts::kCallout));
        palette.setColor(QPalette::WindowText, KitColors::systemRed(dark));
        break;
    }
    m_statusText->setPalette(palette);
    // A failure wraps over the row's width; the testing row keeps "Cancel" beside its text.
    auto *row = static_cast<QHBoxLayout *>(m_status->layout());
    row->setStretchFactor(m_statusText, status.kind == Kind::failure ? 1 : 0);
    row->setStretch(row->count() - 1, status.kind == Kind::failure ? 0 : 1);
    m_statusText->updateGeometry();
    row->invalidate();
}

void NewConnectionSheet::updateGroups()
{
    if (!m_pane || !m_pane->fields()->groupSelect())
        return;
    KitSelect *select = m_pane->fields()->groupSelect();
    select->setOptions(
        ConnectionFormRules::groupOptions(m_groups->typedResults<ConnectionGroup>()));
    const auto id = m_form->values()->selectedGroupID();
    select->setSelection(id ? QVariant::fromValue(*id) : QVariant());
}

void NewConnectionSheet::save()
{
    m_form->save(m_context, m_groups->typedResults<ConnectionGroup>());
}

void NewConnectionSheet::test()
{
    m_form->test();
}

void NewConnectionSheet::chooseSSHKey()
{
    const std::optional<QString> path = m_keyPanel ? m_keyPanel(this) : std::nullopt;
    if (!path || path->isEmpty())
        return;
    m_form->takeSSHKey(*path);
}

void NewConnectionSheet::openSampleDatabase()
{
    Connection *sample = nullptr;
    try {
        sample = DemoConnection::ensureSample(m_context);
    } catch (const std::exception &error) {
        m_form->setSaveError(describeSaveFailure(error));
        return;
    }
    const QUuid id = sample->id();
    dismissSheet();
    AppNotifications::instance().post(
        WorkspaceNotification::openConnection,
        {{WorkspaceNotification::objectKey, QVariant::fromValue(id)}});
}

void NewConnectionSheet::showSaveError()
{
    const std::optional<QString> error = m_form->saveError();
    if (!error) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert)
        m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::Warning, kSaveAlertTitle, kSaveAlertTitle,
                              QMessageBox::NoButton, this);
    m_alert->setInformativeText(*error);
    KitText::makePlain(m_alert);
    QPushButton *copy = m_alert->addButton(QStringLiteral("Copy details"), QMessageBox::ActionRole);
    m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    // Copying must not close the alert before the text is taken.
    copy->disconnect();
    connect(copy, &QPushButton::clicked, this, &NewConnectionSheet::copyErrorDetails);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_alert, &QMessageBox::finished, this, [this] { m_form->setSaveError(std::nullopt); });
    m_alert->open();
}

void NewConnectionSheet::copyErrorDetails()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_form->saveError().value_or(QString()));
    if (m_alert)
        m_alert->done(QMessageBox::Accepted);
}

void NewConnectionSheet::showImportSheet()
{
    if (m_importSheet)
        return;
    m_importSheet = new ImportFromURLSheet(
        [this](const ParsedConnectionURL &parsed) { m_form->applyParsedURL(parsed); }, this);
    m_importSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_importSheet->open();
}

void NewConnectionSheet::showNewGroupSheet()
{
    if (m_groupSheet)
        return;
    m_groupSheet = new GroupEditSheet(
        m_context, GroupEditMode::create(),
        [this](ConnectionGroup *group) { m_form->selectCreatedGroup(group); }, this);
    m_groupSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_groupSheet->open();
}

void NewConnectionSheet::showTablePlusImport()
{
    if (m_tablePlusSheet)
        return;
    m_tablePlusSheet = new QDialog(this);
    m_tablePlusSheet->setWindowModality(Qt::WindowModal);
    m_tablePlusSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_tablePlusSheet->setAutoFillBackground(true);
    m_tablePlusSheet->setBackgroundRole(QPalette::Window);
    m_tablePlusSheet->setFixedWidth(kWidth);
    m_tablePlusSheet->setMinimumHeight(kTablePlusMinHeight);
    auto *layout = new QVBoxLayout(m_tablePlusSheet);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QDialog> sheet = m_tablePlusSheet;
    m_tablePlusView = new TablePlusBulkImportView(
        m_context, QStringLiteral("Done"),
        [sheet] {
            if (sheet)
                sheet->reject();
        },
        [this, sheet](const TablePlusBulkImportView::Summary &) {
            if (sheet)
                sheet->accept();
            dismissSheet();
        },
        true, m_tablePlusSheet);
    layout->addWidget(m_tablePlusView);
    m_tablePlusSheet->open();
}

void NewConnectionSheet::dismissSheet()
{
    // A save under way finishes first; it cannot be left half done.
    if (m_form->isSaving())
        return;
    // A test of a closed sheet has nobody to tell.
    if (m_form->testStatus().kind == ConnectionForm::TestStatus::Kind::testing)
        m_form->cancelTest();
    kitCloseSheet(*this, m_dismiss);
}

void NewConnectionSheet::reject()
{
    dismissSheet();
}

void NewConnectionSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_form->prefillFromConnection();
}

void NewConnectionSheet::keyPressEvent(QKeyEvent *event)
{
    if (isPlainReturn(event)) {
        if (m_form->step() == ConnectionForm::Step::configure && m_form->canSave())
            save();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void NewConnectionSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeCloseButton();
}

void NewConnectionSheet::placeCloseButton()
{
    m_close->move(width() - 16 - m_close->width(), 16);
    m_close->raise();
}

} // namespace vantorel
