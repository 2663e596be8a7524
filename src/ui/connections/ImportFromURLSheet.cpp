#include "ImportFromURLSheet.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSheetFit.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kLines = 3;

} // namespace

ImportFromURLSheet::ImportFromURLSheet(std::function<void(const ParsedConnectionURL &)> onImport,
                                       QWidget *parent, std::function<void()> dismiss)
    : QDialog(parent), m_onImport(std::move(onImport)), m_dismiss(std::move(dismiss))
{
    const bool dark = KitColors::isDark(this);
    setWindowTitle(QStringLiteral("Import from URL"));
    setWindowModality(Qt::WindowModal);
    kitFitSheet(*this);
    setMinimumSize(520, 320);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);

    auto *title = new QLabel(windowTitle(), this);
    title->setFont(KitFonts::system(KitFonts::kBody, QFont::Bold));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addSpacing(8);

    layout->addWidget(KitText::wrappingLabel(QStringLiteral("Paste connection URL"),
                                             KitFonts::system(KitFonts::kCaption, QFont::DemiBold),
                                             KitColors::secondary(dark), this));
    auto *fieldLabel = new QLabel(QStringLiteral("Connection URL"), this);
    m_url = new QPlainTextEdit(this);
    fieldLabel->setBuddy(m_url);
    m_url->setAccessibleName(fieldLabel->text());
    m_url->setFont(KitFonts::monospaced(KitFonts::kBody));
    m_url->setPlaceholderText(
        QStringLiteral("postgresql://user:password@host:5432/dbname?sslmode=require"));
    m_url->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_url->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_url->setTabChangesFocus(true);
    // Always three lines high, scrolling beyond that.
    const int lineHeight = QFontMetrics(m_url->font()).lineSpacing();
    m_url->setFixedHeight(kLines * lineHeight + 2 * int(m_url->document()->documentMargin())
                          + 2 * m_url->frameWidth());
    m_url->installEventFilter(this);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->addWidget(fieldLabel, 0, Qt::AlignTop);
    fieldRow->addWidget(m_url, 1);
    layout->addLayout(fieldRow);
    layout->addWidget(KitText::wrappingLabel(
        QStringLiteral("Supports postgres://, postgresql://, and mysql:// schemes. Fields you "
                       "paste here will fill the form — you can still edit before saving."),
        KitFonts::system(KitFonts::kCaption), KitColors::secondary(dark), this));

    m_errorRow = new QWidget(this);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 8, 0, 0);
    errorLayout->setSpacing(6);
    auto *symbol
        = new KitSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, m_errorRow);
    symbol->setColor(KitColors::systemRed(dark));
    m_error = KitText::wrappingLabel(QString(), KitFonts::system(12), KitColors::systemRed(dark),
                                     m_errorRow);
    m_error->setTextFormat(Qt::PlainText);
    errorLayout->addWidget(symbol, 0, Qt::AlignTop);
    errorLayout->addWidget(m_error, 1);
    m_errorRow->hide();
    layout->addWidget(m_errorRow);
    layout->addStretch(1);

    auto *toolbar = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_import = new QPushButton(QStringLiteral("Import"), this);
    m_import->setDefault(true);
    toolbar->addStretch(1);
    toolbar->addWidget(m_cancel);
    toolbar->addWidget(m_import);
    layout->addLayout(toolbar);

    connect(m_import, &QPushButton::clicked, this, &ImportFromURLSheet::importURL);
    connect(m_cancel, &QPushButton::clicked, this, &ImportFromURLSheet::dismissSheet);
    connect(m_url, &QPlainTextEdit::textChanged, this,
            [this] { m_import->setEnabled(canImport()); });
    m_import->setEnabled(false);
    m_url->setFocus();
}

bool ImportFromURLSheet::canImport() const
{
    return !m_url->toPlainText().trimmed().isEmpty();
}

QString ImportFromURLSheet::parseError() const
{
    return m_errorRow->isHidden() ? QString() : m_error->text();
}

void ImportFromURLSheet::importURL()
{
    if (!canImport() || m_imported)
        return;
    ParsedConnectionURL parsed;
    try {
        parsed = ConnectionURLParser::parse(m_url->toPlainText());
    } catch (const ConnectionURLParser::ParseError &error) {
        m_error->setText(error.message());
        m_errorRow->show();
        return;
    }
    m_imported = true;
    if (m_onImport)
        m_onImport(parsed);
    dismissSheet();
}

void ImportFromURLSheet::dismissSheet()
{
    kitCloseSheet(*this, m_dismiss);
}

bool ImportFromURLSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_url && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return is the sheet's default action, not a line break in the URL.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            importURL();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vantorel
