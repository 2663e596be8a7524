#include "OnboardingSteps.h"

#include "core/onboarding/OnboardingFlow.h"
#include "ui/ai/AISetupParts.h"
#include "ui/ai/AISetupSections.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitText.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorel {

QWidget *onboardingHeading(const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *heading = new QWidget(parent);
    auto *layout = new QVBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *titleLabel = KitText::plainLabel(title, heading);
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    titleLabel->setFont(KitFonts::system(KitFonts::kLargeTitle, QFont::DemiBold));
    layout->addWidget(titleLabel);
    QLabel *line = aiSetupToned(subtitle, KitFonts::kBody, AISetupTone::secondary, heading);
    line->setObjectName(QStringLiteral("stepSubtitle"));
    line->setWordWrap(true);
    layout->addWidget(line);
    return heading;
}

OnboardingWelcomeStep::OnboardingWelcomeStep(OnboardingFlow &flow, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(56, 56, 56, 56);
    layout->setSpacing(28);
    layout->addStretch(1);
    QWidget *heading = onboardingHeading(
        QStringLiteral("Welcome to Vantorel"),
        QStringLiteral("A database client with an assistant that writes and runs SQL."), this);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    // Centred on one line each: the heading takes only the width its text needs.
    for (QLabel *label : heading->findChildren<QLabel *>()) {
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(false);
    }
    m_getStarted = new KitPrimaryActionButton(QStringLiteral("Get started"), false, this);
    m_getStarted->setObjectName(QStringLiteral("getStarted"));
    connect(m_getStarted, &QAbstractButton::clicked, &flow, &OnboardingFlow::getStarted);
    layout->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

OnboardingAssistantStep::OnboardingAssistantStep(OnboardingFlow &flow, const OllamaService &ollama,
                                                 QWidget *parent)
    : QWidget(parent), m_flow(flow)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(56, 40, 56, 32);
    auto *column = new QVBoxLayout;
    column->setSpacing(18);
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);

    column->addWidget(onboardingHeading(
        QStringLiteral("Choose your assistant"),
        QStringLiteral("Pick what writes and runs SQL for you. You can change it later."), this));
    m_sections = new AISetupSections(
        flow.assistant(), ollama, {}, [](const QUrl &url) { QDesktopServices::openUrl(url); },
        this);
    column->addWidget(m_sections);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(14);
    m_skip = kitSecondaryButton(QStringLiteral("Skip for now"), this);
    m_skip->setObjectName(QStringLiteral("skipAssistant"));
    m_continueAnyway = kitSecondaryButton(QStringLiteral("Continue anyway"), this);
    m_continueAnyway->setObjectName(QStringLiteral("continueAnyway"));
    m_continue = new KitPrimaryActionButton(QStringLiteral("Continue"), false, this);
    m_continue->setObjectName(QStringLiteral("continueAssistant"));
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    buttons->addWidget(m_continueAnyway);
    buttons->addWidget(m_continue);
    column->addLayout(buttons);

    connect(m_skip, &QPushButton::clicked, &flow, &OnboardingFlow::skipAssistant);
    connect(m_continueAnyway, &QPushButton::clicked, &flow, &OnboardingFlow::continueAnyway);
    connect(m_continue, &QAbstractButton::clicked, &flow, &OnboardingFlow::continueWithAssistant);
    connect(m_sections, &AISetupSections::submitted, &flow,
            &OnboardingFlow::continueWithAssistant);
    connect(&flow.assistant(), &AISetupModel::changed, this,
            &OnboardingAssistantStep::refreshButtons);
    refreshButtons();
}

void OnboardingAssistantStep::refreshButtons()
{
    const AISetupModel &model = m_flow.assistant();
    const bool busy = model.keyChecking() || model.isStoring();
    m_continueAnyway->setVisible(model.offersSaveAnyway());
    m_continueAnyway->setEnabled(!busy);
    m_continue->setBusy(busy);
    m_continue->setEnabled(model.saveEnabled());
}

void OnboardingAssistantStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flow loaded the model on "Get started"; only later changes ease in.
    QTimer::singleShot(0, m_sections, [sections = m_sections] { sections->setAnimatesRows(true); });
}

} // namespace vantorel
