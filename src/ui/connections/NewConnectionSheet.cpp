#include "NewConnectionSheet.h"

#include "ConnectionFormFields.h"
#include "ConnectionFormPane.h"
#include "ConnectionFormRows.h"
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
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitImportButton.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitSelect.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSheetFit.h"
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

std::optional<QString> systemKeyPanel(QWidget *parent)
{
    return runOpenPanel(parent, QStringLiteral("Choose an OpenSSH private key"), {}, true);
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
    kitFitSheet(*this);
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

    m_close = connectionPlainButton(QString(), KitColors::secondary(KitColors::isDark(this)), this);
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
    connect(m_form, &ConnectionForm::valuesChanged, this, &NewConnectionSheet::updateHeader);
    connect(m_form, &ConnectionForm::savingChanged, this, &NewConnectionSheet::updateEnabled);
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
    return m_importBar ? m_importBar->chooseDifferentButton() : nullptr;
}

KitImportButton *NewConnectionSheet::importURLButton() const
{
    return m_importBar ? m_importBar->importURLButton() : nullptr;
}

KitPrimaryActionButton *NewConnectionSheet::primaryButton() const
{
    return m_actions ? m_actions->primaryButton() : nullptr;
}

TestConnectionButton *NewConnectionSheet::testButton() const
{
    return m_actions ? m_actions->testButton() : nullptr;
}

QPushButton *NewConnectionSheet::cancelButton() const
{
    return m_actions ? m_actions->dismissButton() : nullptr;
}

QWidget *NewConnectionSheet::statusRow() const
{
    return m_status;
}

QLabel *NewConnectionSheet::statusLabel() const
{
    return m_status ? m_status->label() : nullptr;
}

QPushButton *NewConnectionSheet::cancelTestButton() const
{
    return m_status ? m_status->cancelButton() : nullptr;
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
    if (!m_form->isEditing())
        hostViews.importBar = m_importBar
            = new ConnectionImportBar(*m_form, [this] { showImportSheet(); });
    hostViews.status = m_status = new ConnectionTestStatusRow(*m_form);
    hostViews.actions = m_actions
        = new ConnectionActionRow(*m_form,
                                  {[this] { save(); }, [this] { test(); },
                                   [this] { dismissSheet(); }, QStringLiteral("Cancel")});
    m_pane = new ConnectionFormPane(m_form->formTitle(), m_form->formSubtitle(), values, parts,
                                    true, hostViews, m_pages);
    m_pages->addWidget(m_pane);
    updateHeader();
    updateEnabled();
    m_close->raise();
}

void NewConnectionSheet::updateHeader()
{
    if (!m_pane)
        return;
    m_pane->titleLabel()->setText(m_form->formTitle());
    m_pane->subtitleLabel()->setText(m_form->formSubtitle());
}

void NewConnectionSheet::updateEnabled()
{
    if (!m_pane)
        return;
    const bool saving = m_form->isSaving();
    m_pane->setEnabled(!saving);
    m_close->setEnabled(!saving);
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
    kitFitSheet(*m_tablePlusSheet);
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
