/*
 * Shows the shared server's state and lets the user switch it on, pick a client, copy its set-up
 * text and regenerate the token. The server holds the state: controls act on it, its signals lead
 * to sync, and sync redraws the whole pane from it. The chosen client and the Show button are the
 * pane's own state, and sync reads them too. The set-up text is fetched anew through snippet for
 * each display and each copy, so nothing here caches it.
 */
#include "CodingAgentsSettingsPane.h"

#include "core/mcp/CodingAgentsNotice.h"
#include "core/mcp/SharedMCPServer.h"
#include "ui/kit/KitClipboard.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kSetupTextLines = 7;
constexpr int kConfirmationTextWidth = 300;

} // namespace

CodingAgentsSettingsPane::CodingAgentsSettingsPane(SharedMCPServer &server, QWidget *parent)
    : QWidget(parent), m_server(server)
{
    auto *layout = new QVBoxLayout(this);
    m_enabled = new QCheckBox(QStringLiteral("Let coding agents use Vantorel"), this);
    layout->addWidget(m_enabled);
    m_notice = new QLabel(this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(KitFonts::system(KitFonts::kCaption));
    layout->addWidget(m_notice);

    auto *form = new QFormLayout;
    m_address = new QLabel(this);
    m_address->setTextFormat(Qt::PlainText);
    m_address->setFont(KitFonts::monospaced(KitFonts::kCaption));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Address"), m_address);
    m_client = new QComboBox(this);
    // The visible label goes through menuText, so the raw text is kept as item data for snippet to
    // find the client by.
    for (const SharedMCPServer::Client client : SharedMCPServer::clients())
        m_client->addItem(KitText::menuText(SharedMCPServer::rawText(client)),
                          SharedMCPServer::rawText(client));
    form->addRow(QStringLiteral("Client"), m_client);
    layout->addLayout(form);

    m_setup = new QPlainTextEdit(this);
    m_setup->setReadOnly(true);
    m_setup->setFont(KitFonts::monospaced(KitFonts::kCaption));
    m_setup->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_setup->setPlaceholderText(
        QStringLiteral("Turn on the switch above to get the text for your agent."));
    // Fixes the height at seven lines plus the frame at top and bottom and 8 pixels of room. With
    // a line spacing of 15 and a frame of 1 that is 105 + 2 + 8 = 115.
    m_setup->setFixedHeight(m_setup->fontMetrics().lineSpacing() * kSetupTextLines
                            + 2 * m_setup->frameWidth() + 8);
    layout->addWidget(m_setup);
    layout->addWidget(buildTextButtons());
    layout->addStretch(1);

    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_server.setEnabled(on); });
    // Connected after the items are added: the first addItem changes the current index, and sync
    // would then use widgets that do not exist yet.
    connect(m_client, &QComboBox::currentIndexChanged, this, &CodingAgentsSettingsPane::sync);
    // Each of these can change something sync displays, and sync redraws everything, so one slot
    // serves them all.
    for (const auto signal :
         {&SharedMCPServer::enabledChanged, &SharedMCPServer::isListeningChanged,
          &SharedMCPServer::portChanged, &SharedMCPServer::serverChanged,
          &SharedMCPServer::startEnded, &SharedMCPServer::activeWorkspaceChanged,
          &SharedMCPServer::startFailureChanged})
        connect(&m_server, signal, this, &CodingAgentsSettingsPane::sync);
    // Needs every widget in place, including the buttons made by buildTextButtons.
    sync();
}

QWidget *CodingAgentsSettingsPane::buildTextButtons()
{
    auto *row = new QWidget(this);
    auto *buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_show = new QPushButton(QStringLiteral("Show"), row);
    m_show->setCheckable(true);
    m_copy = new QPushButton(QStringLiteral("Copy"), row);
    m_regenerate = new QPushButton(QStringLiteral("Regenerate token\u2026"), row);
    buttons->addWidget(m_show);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    buttons->addWidget(m_regenerate);
    // The check state is what sync reads to choose between the plain and the masked text, so
    // toggling just relabels the button and redraws.
    connect(m_show, &QPushButton::toggled, this, [this](bool shown) {
        m_show->setText(shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
        sync();
    });
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // Copies from snippet() and not from the text box, so the clipboard gets the real token
        // even while the box shows dots.
        if (const QString text = snippet(); !text.isEmpty())
            KitClipboard::putText(text, true);
    });
    connect(m_regenerate, &QPushButton::clicked, this,
            &CodingAgentsSettingsPane::confirmRegenerate);
    return row;
}

// Defined here because turning the QPointer into a plain pointer needs the complete QMessageBox
// type, which the header just forward-declares. Null once the dialog has been deleted.
QMessageBox *CodingAgentsSettingsPane::regenerateDialog() const
{
    return m_confirm;
}

// Replaces every occurrence of the token with as many bullets as it has characters, so "abcd"
// becomes four bullets and the layout of the text keeps its width in a monospaced font. An empty
// token returns the text unchanged.
QString CodingAgentsSettingsPane::maskedText(const QString &text, const QString &token)
{
    if (token.isEmpty())
        return text;
    QString masked = text;
    return masked.replace(token, QString(token.size(), QChar(0x2022)));
}

// Empty when the picked item names no known client or the server has no text for it; sync and the
// copy button both take empty as nothing to offer.
QString CodingAgentsSettingsPane::snippet() const
{
    const auto client = SharedMCPServer::clientNamed(m_client->currentData().toString());
    return client ? m_server.setupSnippet(*client).value_or(QString()) : QString();
}

void CodingAgentsSettingsPane::sync()
{
    {
        // Without the blocker, setChecked would emit toggled and send the server's own state back
        // to it through setEnabled.
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(m_server.enabled());
    }
    QStringList notices = codingAgentsNotices({m_server.enabled(), m_server.isListening(),
                                               m_server.isStarting(),
                                               m_server.activeWorkspace() != nullptr});
    // A start failure goes above the other notices, and is left out while the switch is off.
    if (m_server.enabled() && m_server.startFailure())
        notices.prepend(*m_server.startFailure());
    m_notice->setText(notices.join(u'\n'));
    m_notice->setVisible(!notices.isEmpty());
    m_address->setText(m_server.url().value_or(QStringLiteral("Not running")));
    const QString text = snippet();
    m_setup->setPlainText(m_show->isChecked()
                              ? text
                              : maskedText(text, m_server.token().value_or(QString())));
    m_copy->setEnabled(!text.isEmpty());
    // Disabling Show does not uncheck it, so text that comes back later appears as it was last
    // chosen.
    m_show->setEnabled(!text.isEmpty());
}

void CodingAgentsSettingsPane::confirmRegenerate()
{
    // A second request raises the open dialog. The QPointer turns null when the dialog is deleted,
    // which lets the next request build a new one.
    if (m_confirm) {
        m_confirm->raise();
        return;
    }
    m_confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("Regenerate token?"),
                                QStringLiteral("Regenerate the token?"), QMessageBox::NoButton,
                                this);
    m_confirm->setInformativeText(
        QStringLiteral("Agents set up with the current text will be refused."));
    KitText::makePlain(m_confirm);
    m_confirm->setWindowModality(Qt::WindowModal);
    QPushButton *regenerate
        = m_confirm->addButton(QStringLiteral("Regenerate"), QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Enter does not regenerate the token.
    m_confirm->setDefaultButton(m_confirm->addButton(QMessageBox::Cancel));
    // The label is found by the object name Qt gives it internally and exists once
    // setInformativeText has run. If the name is not found, the dialog just keeps its natural
    // width.
    if (auto *text = m_confirm->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        text->setMinimumWidth(kConfirmationTextWidth);
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the answer arrives here. Any button other than Regenerate leaves
    // the token alone, and the pane is redrawn either way.
    connect(m_confirm, &QMessageBox::buttonClicked, this, [this, regenerate](auto *button) {
        if (button == regenerate)
            m_server.regenerateToken();
        sync();
    });
    m_confirm->open();
}

} // namespace vantorel
