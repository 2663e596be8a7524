/*
 * Builds the rows a host sets around the connection form and keeps each in step with one
 * ConnectionForm. Each constructor creates its widgets, ties clicks to the form or to the host's
 * callbacks, connects the form's signals to its own update(), and calls update() once for the
 * starting state. The update() methods read the form afresh instead of using signal arguments, so
 * the order in which signals arrive does not matter. The rows hold the form by reference, so it
 * must outlive them.
 */
#include "ConnectionFormRows.h"

#include "core/connections/ConnectionForm.h"
#include "core/connections/ConnectionFormValues.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitImportButton.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/TestConnectionButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

QPushButton *connectionPlainButton(const QString &text, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    // In a dialog a push button is auto-default unless told otherwise, and Return could then press
    // this secondary action.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
    return button;
}

ConnectionImportBar::ConnectionImportBar(ConnectionForm &form, std::function<void()> importURL,
                                         QWidget *parent)
    : QWidget(parent), m_form(form)
{
    const bool dark = KitColors::isDark(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_chooseDifferent = connectionPlainButton(QStringLiteral("‹  Choose a different database"),
                                              KitColors::secondary(dark), this);
    m_chooseDifferent->setFont(KitFonts::system(KitFonts::kCallout));
    connect(m_chooseDifferent, &QPushButton::clicked, this,
            [this] { m_form.setStep(ConnectionForm::Step::pickDriver); });
    column->addWidget(m_chooseDifferent, 0, Qt::AlignLeft);
    m_importURL = new KitImportButton(QStringLiteral("Import from URL"), QStringLiteral("link"),
                                      std::nullopt, this);
    // The connection keeps the moved callback, so the bar needs no member for it.
    connect(m_importURL, &QAbstractButton::clicked, this, std::move(importURL));
    column->addWidget(m_importURL);
    connect(form.values(), &ConnectionFormValues::engineChanged, this,
            &ConnectionImportBar::update);
    update();
}

// Hides QWidget::update(): inside this class a plain update() brings the row in line with the form
// and is no repaint request. The other two rows do the same.
void ConnectionImportBar::update()
{
    const DatabaseEngine engine = m_form.values()->engine();
    m_importURL->setVisible(engine == DatabaseEngine::postgres || engine == DatabaseEngine::mysql);
}

ConnectionTestStatusRow::ConnectionTestStatusRow(ConnectionForm &form, QWidget *parent)
    : QWidget(parent), m_form(form)
{
    const bool dark = KitColors::isDark(this);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    m_spinner = new KitBusyIndicator(QSize(40, 6), KitBusyIndicator::Shape::bar, this);
    // The member is a plain QWidget, so the colour has to be set through the typed local.
    auto *success = new KitSymbolView(QStringLiteral("checkmark.circle.fill"), 14, this);
    success->setColor(KitColors::systemGreen(dark));
    m_successIcon = success;
    auto *failure = new KitSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, this);
    failure->setColor(KitColors::systemRed(dark));
    m_failureIcon = failure;
    m_text = new QLabel(this);
    // A failure text is shown as it comes; with automatic detection, text that looks like markup
    // would be rendered as rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(KitFonts::system(KitFonts::kCallout));
    m_text->setWordWrap(true);
    m_cancelTest
        = connectionPlainButton(QStringLiteral("Cancel"), KitColors::secondary(dark), this);
    QFont underlined = KitFonts::system(KitFonts::kCallout);
    underlined.setUnderline(true);
    m_cancelTest->setFont(underlined);
    connect(m_cancelTest, &QPushButton::clicked, &form, &ConnectionForm::cancelTest);
    m_row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_row->addWidget(success, 0, Qt::AlignTop);
    m_row->addWidget(failure, 0, Qt::AlignTop);
    m_row->addWidget(m_text, 0);
    m_row->addWidget(m_cancelTest, 0, Qt::AlignVCenter);
    // Must stay the last item of the row, as update() finds it by count() - 1.
    m_row->addStretch(1);
    connect(&form, &ConnectionForm::testStatusChanged, this, &ConnectionTestStatusRow::update);
    update();
}

void ConnectionTestStatusRow::update()
{
    using Kind = ConnectionForm::TestStatus::Kind;
    const ConnectionForm::TestStatus status = m_form.testStatus();
    const bool dark = KitColors::isDark(this);
    setVisible(status.kind != Kind::idle);
    m_spinner->setVisible(status.kind == Kind::testing);
    m_cancelTest->setVisible(status.kind == Kind::testing);
    m_successIcon->setVisible(status.kind == Kind::success);
    m_failureIcon->setVisible(status.kind == Kind::failure);
    m_text->setWordWrap(status.kind == Kind::failure);
    QPalette palette = m_text->palette();
    switch (status.kind) {
    case Kind::idle:
        // The row is hidden now, but label() still hands this label out, so the old text goes.
        m_text->clear();
        break;
    case Kind::testing:
        m_text->setText(QStringLiteral("Testing connection…"));
        // Set again in each visible state: success uses a medium weight, which would otherwise
        // stay for the next test.
        m_text->setFont(KitFonts::system(KitFonts::kCallout));
        palette.setColor(QPalette::WindowText, KitColors::secondary(dark));
        break;
    case Kind::success:
        // The server's version stays in the status; the row only says it works.
        m_text->setText(QStringLiteral("Connection works"));
        m_text->setFont(KitFonts::system(KitFonts::kCallout, QFont::Medium));
        palette.setColor(QPalette::WindowText, KitColors::systemGreen(dark));
        break;
    case Kind::failure:
        m_text->setText(status.text);
        m_text->setFont(KitFonts::system(KitFonts::kCallout));
        palette.setColor(QPalette::WindowText, KitColors::systemRed(dark));
        break;
    }
    m_text->setPalette(palette);
    // A failure wraps over the row's width; the testing row keeps "Cancel" beside its text.
    m_row->setStretchFactor(m_text, status.kind == Kind::failure ? 1 : 0);
    // The row has six items, so this is index 5, the trailing stretch. Either the text or the
    // stretch has factor 1, not both: on failure the text takes the free width, otherwise the
    // stretch does.
    m_row->setStretch(m_row->count() - 1, status.kind == Kind::failure ? 0 : 1);
    m_text->updateGeometry();
    // Wrapping, font and stretch change the sizes the layout has cached, so it must measure again.
    m_row->invalidate();
}

// Takes the actions by value, so each callback can be moved into its connection.
ConnectionActionRow::ConnectionActionRow(ConnectionForm &form, Actions actions, QWidget *parent)
    : QWidget(parent), m_form(form)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_primary = new KitPrimaryActionButton(form.primaryTitle(), false, this);
    m_test = new TestConnectionButton(false, this);
    m_dismiss = connectionPlainButton(actions.dismissTitle,
                                      KitColors::secondary(KitColors::isDark(this)), this);
    connect(m_primary, &QAbstractButton::clicked, this, std::move(actions.save));
    connect(m_test, &QAbstractButton::clicked, this, std::move(actions.test));
    connect(m_dismiss, &QPushButton::clicked, this, std::move(actions.dismiss));
    row->addWidget(m_primary, 0, Qt::AlignVCenter);
    row->addWidget(m_test, 0, Qt::AlignVCenter);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Between them these signals cover what update() reads: the unmet rule, the running test and
    // the saving flag.
    for (auto signal : {&ConnectionForm::valuesChanged, &ConnectionForm::testStatusChanged,
                        &ConnectionForm::savingChanged})
        connect(&form, signal, this, &ConnectionActionRow::update);
    update();
}

// An unmet rule or a save in progress turns off both buttons; a running test turns off only the
// test button. With no unmet rule and a test running, the primary action can still be pressed. The
// dismiss button is not touched here.
void ConnectionActionRow::update()
{
    const bool saving = m_form.isSaving();
    const QString rule = m_form.unmetRule();
    const bool testing = m_form.testStatus().kind == ConnectionForm::TestStatus::Kind::testing;
    m_primary->setBusy(saving);
    m_primary->setEnabled(rule.isEmpty() && !saving);
    m_test->setDisabledFlag(!rule.isEmpty() || testing || saving);
    // No message in the form: the disabled buttons say what is missing.
    m_primary->setToolTip(rule);
    // Once the rules are met the rule is empty, which also removes the earlier tooltip.
    m_test->setToolTip(rule);
}

} // namespace vantorel
