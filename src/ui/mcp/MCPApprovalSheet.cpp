/*
 * Builds a sheet around one request and turns the user's response into a single call of the
 * approve or the deny callback. Both buttons and reject() meet in answer(), where m_answered lets
 * the first response through and drops later ones. dismiss() sets the same flag, so it closes the
 * sheet without calling either callback. Approval has a second gate, m_armed, which opens when the
 * timer started by showEvent() fires.
 */
#include "MCPApprovalSheet.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetFit.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitSymbolView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kWidth = 460;
// Beyond this height the detail scrolls, so a long request cannot push the buttons out of reach.
constexpr int kDetailMaxHeight = 260;

const QString kSymbol = QStringLiteral("point.3.connected.trianglepath.dotted");
const QString kFooter = QStringLiteral(
    "Approve only if you initiated this. Secrets you passed are stored in your system keyring; "
    "they are never shown here or returned to the client.");

// The colour goes into WindowText, the palette role QLabel draws its text with; the other roles
// keep their values.
QLabel *coloredLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The disabled fill is the same tint at 40% alpha. It needs HexArgb because plain name() drops the
// alpha, and a waiting button would then look like an enabled one.
QString buttonStyle(const QColor &tint)
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                          " border-radius: 5px; padding: 4px 14px; }"
                          "QPushButton:disabled { background: %2; }")
        .arg(tint.name(), KitColors::withOpacity(tint, 0.4).name(QColor::HexArgb));
}

} // namespace

QColor MCPApprovalSheet::kindColor(MCPApprovalCenter::Kind kind, bool dark)
{
    switch (kind) {
    case MCPApprovalCenter::Kind::create:
        return KitColors::systemGreen(dark);
    case MCPApprovalCenter::Kind::update:
        return KitColors::systemBlue(dark);
    case MCPApprovalCenter::Kind::remove:
        return KitColors::systemRed(dark);
    }
    // A kind with no case above gets the accent colour. Without a default label the compiler can
    // warn when an enumerator is missing.
    return KitColors::accent(dark);
}

MCPApprovalSheet::MCPApprovalSheet(MCPApprovalCenter::Request request,
                                   std::function<void()> onApprove, std::function<void()> onDeny,
                                   std::chrono::milliseconds approveDelay, QWidget *parent)
    : QDialog(parent),
      m_request(std::move(request)),
      m_onApprove(std::move(onApprove)),
      m_onDeny(std::move(onDeny)),
      m_approveDelay(approveDelay)
{
    setObjectName(QStringLiteral("MCPApprovalSheet"));
    setWindowModality(Qt::WindowModal);
    kitFitSheet(*this);
    setWindowTitle(MCPApprovalCenter::headline(m_request.kind));
    const bool dark = KitColors::isDark(this);
    const QColor tint = kindColor(m_request.kind, dark);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_symbol = new KitSymbolView(kSymbol, 24, this);
    m_symbol->setColor(tint);
    header->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_headline = coloredLabel(MCPApprovalCenter::headline(m_request.kind),
                              KitFonts::system(KitFonts::kBody, QFont::DemiBold),
                              KitColors::primary(dark), this);
    m_title = coloredLabel(m_request.title, KitFonts::system(11), KitColors::secondary(dark), this);
    // QLabel guesses the format by default, so a title containing tags would be rendered instead
    // of shown as written.
    m_title->setTextFormat(Qt::PlainText);
    texts->addWidget(m_headline);
    texts->addWidget(m_title);
    header->addLayout(texts, 1);
    layout->addLayout(header);

    // The agent wrote the detail: shown as plain text, never as markup.
    m_detail = coloredLabel(m_request.detail, KitFonts::monospaced(12), KitColors::primary(dark),
                            nullptr);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->setContentsMargins(10, 10, 10, 10);
    auto *card = new KitCardFrame(0.04, this);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(card);
    // The label follows the viewport's width and wraps there; the horizontal bar is off, so
    // unwrapped text would be cut.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setMaximumHeight(kDetailMaxHeight);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_detail->setAutoFillBackground(false);
    // The scroll area takes ownership here, which is why the label was created without a parent.
    m_scroll->setWidget(m_detail);
    cardLayout->addWidget(m_scroll);
    layout->addWidget(card);

    auto *footer = coloredLabel(kFooter, KitFonts::system(KitFonts::kCaption),
                                KitColors::tertiary(dark), this);
    footer->setWordWrap(true);
    layout->addWidget(footer);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_deny = new QPushButton(QStringLiteral("Deny"), this);
    m_deny->setObjectName(QStringLiteral("denyButton"));
    m_approve = new QPushButton(MCPApprovalCenter::approveLabel(m_request.kind), this);
    m_approve->setObjectName(QStringLiteral("approveButton"));
    // No key may approve: neither button is a default, and the approve button takes no focus.
    for (QPushButton *button : {m_deny, m_approve}) {
        // Inside a QDialog a push button is auto-default unless told otherwise, and would then
        // react to Return.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_approve->setFocusPolicy(Qt::NoFocus);
    m_approve->setStyleSheet(buttonStyle(tint));
    m_approve->setEnabled(false);
    buttons->addWidget(m_deny);
    buttons->addWidget(m_approve);
    layout->addLayout(buttons);
    // 460 wide; the height follows the content at that width.
    setFixedSize(kWidth, layout->totalHeightForWidth(kWidth));

    connect(m_deny, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_approve, &QPushButton::clicked, this, [this] {
        // approveButton() hands the button out, so enabling it from elsewhere is not enough: a
        // click counts only after the timer has set m_armed.
        if (m_armed)
            answer(true);
    });
    m_deny->setFocus();
}

void MCPApprovalSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_deny->setFocus();
    // The delay runs from the moment the user can first see the sheet.
    QTimer::singleShot(m_approveDelay, this, [this] {
        // The sheet is the timer's context object, so this does not run once the sheet is
        // destroyed. With the default delay, a click 400 ms after showing does nothing and one
        // after 1000 ms approves.
        m_armed = true;
        m_approve->setEnabled(true);
    });
}

// Return gets here even while Deny has focus, because a button that is not auto-default passes the
// key on. Space still presses the focused Deny.
void MCPApprovalSheet::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A stray Return from whatever the user was typing answers nothing.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event); // Escape rejects, which denies
    }
}

// QDialog calls this for Escape and when its window is closed, so both count as a denial.
void MCPApprovalSheet::reject()
{
    answer(false);
}

void MCPApprovalSheet::dismiss()
{
    // The flag is set before closing, so a reject() or click set off by the closing finds the
    // request answered. QDialog::done() is called directly because the overridden reject() would
    // run the deny callback.
    m_answered = true;
    QDialog::done(QDialog::Rejected);
}

void MCPApprovalSheet::answer(bool approved)
{
    // The first answer wins: if Deny is clicked and a close follows, the second call returns here
    // and the callback runs once.
    if (m_answered)
        return;
    m_answered = true;
    QDialog::done(approved ? QDialog::Accepted : QDialog::Rejected);
    // The answer may end the request, and the host then deletes this sheet: call last.
    const std::function<void()> action = approved ? m_onApprove : m_onDeny;
    // The call uses a local copy, since deleting the sheet would destroy the member function
    // object while it runs. An empty callback is skipped.
    if (action)
        action();
}

} // namespace vantorel
