/*
 * Fills the view with the window colour and shows a centred column of warning badge, title, name,
 * failure message and buttons. The message is drawn by a small widget whose single layout routine
 * serves measuring, painting and the line query alike, so all three break the text at the same
 * places for the same width. The buttons call the callbacks handed to the constructor, and Return
 * shares the retry callback with its button. The view neither retries nor closes by itself.
 */
#include "ConnectionFailedView.h"

#include "core/store/Connection.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/StyledButton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// A circle of red at 12 % with the warning triangle in red.
class FailureBadge : public QWidget
{
public:
    explicit FailureBadge(QWidget *parent) : QWidget(parent) { setFixedSize(132, 132); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor red = KitColors::systemRed(KitColors::isDark(this));
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitColors::withOpacity(red, 0.12));
        painter.drawEllipse(rect());
        KitSymbols::draw(painter, QStringLiteral("exclamationmark.triangle.fill"), rect(), 56, red);
    }
};

// Plain text centred on as many lines as it needs, broken at words, or inside a word that is
// wider than a line, so nothing is cut off.
class WrappedText : public QWidget
{
public:
    // The height depends on the width, which the size policy announces along with
    // hasHeightForWidth(). The text is fixed from here on, but the font may still be set later,
    // because it is read at each layout.
    WrappedText(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    const QString &text() const { return m_text; }

    // Returns the pieces as the layout cut them, so a line broken at a space can keep that space
    // at its end. Painting trims it.
    QStringList lines(int width) const
    {
        QStringList broken;
        layOut(width, [&](const QTextLine &line) {
            broken.append(m_text.mid(line.textStart(), line.textLength()));
        });
        return broken;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Layouts ask with the width they have, not the narrower one it will be given.
        width = std::min(width, maximumWidth());
        // With the maximum of 440, a layout that asks for 1000 gets the height for 440. Measuring
        // at 1000 would yield too few lines and cut off the end of the message.
        qreal height = 0;
        layOut(width, [&](const QTextLine &line) { height += line.height(); });
        // Rounded up so the last line keeps its full height: three lines of 17.2 make 51.6 and ask
        // for 52.
        return int(std::ceil(height));
    }
    // A short message asks for its own width and stays on one line, with 2 spare for rounding: 200
    // wide asks for 202. A message 900 wide asks for 440 and the height of its wrapped lines.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int width
            = std::min(ConnectionFailedView::kMessageWidth, metrics.horizontalAdvance(m_text) + 2);
        return QSize(width, heightForWidth(width));
    }
    // Kept small so that a long message doesn't force a wide window.
    QSize minimumSizeHint() const override { return QSize(40, QFontMetrics(font()).height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(KitColors::secondary(KitColors::isDark(this)));
        painter.setFont(font());
        qreal y = 0;
        // Each line is drawn in a box as wide as the widget and centred by drawText(). Trimming
        // matters here, since a space left at the break would shift the line off centre.
        layOut(width(), [&](const QTextLine &line) {
            const QString piece = m_text.mid(line.textStart(), line.textLength());
            painter.drawText(QRectF(0, y, width(), line.height()), Qt::AlignHCenter | Qt::AlignTop,
                             piece.trimmed());
            y += line.height();
        });
    }

private:
    // Hands each finished line to the visitor while the layout is still alive. A QTextLine refers
    // to that layout, so a visitor must copy what it needs and not keep the line.
    template<typename Visit>
    void layOut(int width, Visit visit) const
    {
        QTextLayout layout(m_text, font());
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line is visited or the next one is created,
            // because it decides where the text breaks. The floor of 1 covers a widget with no
            // width yet.
            line.setLineWidth(std::max(1, width));
            visit(line);
        }
        layout.endLayout();
    }

    QString m_text;
};

// Plain text keeps markup characters in a connection's name visible as typed. The colour goes into
// this label's palette and is not updated later.
QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *shown = new QLabel(text, parent);
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(font);
    shown->setAlignment(Qt::AlignCenter);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, color);
    shown->setPalette(palette);
    return shown;
}

} // namespace

ConnectionFailedView::ConnectionFailedView(Connection &connection, const QString &message,
                                           std::function<void()> onRetry,
                                           std::function<void()> onEdit,
                                           std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), m_connection(&connection), m_onRetry(std::move(onRetry))
{
    setObjectName(QStringLiteral("ConnectionFailedView"));
    setFocusPolicy(Qt::StrongFocus);
    // Read once for the title, the name and the Back button, whereas the badge and the message ask
    // again on each paint.
    const bool dark = KitColors::isDark(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    // Equal stretches above and below keep the column vertically centred.
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(24);
    outer->addLayout(column);
    outer->addStretch(1);

    column->addWidget(new FailureBadge(this), 0, Qt::AlignHCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(10);
    m_title = label(QStringLiteral("Couldn't connect"), KitFonts::system(28, QFont::Light),
                    KitColors::primary(dark), this);
    m_name = label(connection.name(), KitFonts::system(KitFonts::kTitle3),
                   KitColors::secondary(dark), this);
    // A name 180 wide gets a minimum of 184, while one 900 wide gets 440 and wraps.
    m_name->setWordWrap(true);
    m_name->setMaximumWidth(kMessageWidth);
    // A wrapping label asks for little width; a name that fits stays on one line.
    m_name->setMinimumWidth(std::min(
        kMessageWidth, QFontMetrics(m_name->font()).horizontalAdvance(connection.name()) + 4));
    auto *wrapped = new WrappedText(message, this);
    wrapped->setObjectName(QStringLiteral("FailureMessage"));
    wrapped->setFont(KitFonts::system(KitFonts::kCallout));
    wrapped->setMaximumWidth(kMessageWidth);
    // Held as a plain QWidget because WrappedText exists only in this file. message() and
    // messageLines() cast it back, so nothing but a WrappedText may be stored here.
    m_message = wrapped;
    texts->addWidget(m_title, 0, Qt::AlignHCenter);
    texts->addWidget(m_name, 0, Qt::AlignHCenter);
    texts->addWidget(m_message, 0, Qt::AlignHCenter);
    column->addLayout(texts);

    auto *actions = new QVBoxLayout;
    actions->setSpacing(16);
    actions->setContentsMargins(0, 4, 0, 0);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_retry = new StyledButton(StyledButton::Look::Primary, this);
    StyledButton::Item retryText;
    retryText.text = QStringLiteral("Retry");
    StyledButton::Item retryGlyph;
    retryGlyph.kind = StyledButton::Item::Kind::Symbol;
    retryGlyph.text = QStringLiteral("arrow.clockwise");
    retryGlyph.points = 12;
    retryGlyph.opacity = 0.55;
    m_retry->setItems({retryText, retryGlyph}, 10);
    // The caption is passed as an item, not as button text, so the name for screen readers is
    // given separately.
    m_retry->setAccessibleName(QStringLiteral("Retry"));
    m_edit = new StyledButton(StyledButton::Look::Secondary, this);
    StyledButton::Item editText;
    editText.text = QStringLiteral("Edit Connection");
    m_edit->setItems({editText}, 0);
    m_edit->setAccessibleName(QStringLiteral("Edit Connection"));
    buttons->addStretch(1);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_edit);
    buttons->addStretch(1);
    m_back = new QPushButton(QStringLiteral("Back to Connections"), this);
    m_back->setFlat(true);
    m_back->setFont(KitFonts::system(KitFonts::kCallout));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
            .arg(KitColors::secondary(dark).name(QColor::HexArgb)));
    actions->addLayout(buttons);
    actions->addWidget(m_back, 0, Qt::AlignHCenter);
    column->addLayout(actions);

    // Retry goes through the member because keyPressEvent() needs the callback too. The edit and
    // back callbacks have one user each and move into their lambdas. Each is tested first, since
    // calling an empty std::function throws.
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    connect(m_edit, &QAbstractButton::clicked, this, [onEdit = std::move(onEdit)] {
        if (onEdit)
            onEdit();
    });
    connect(m_back, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
}

QString ConnectionFailedView::message() const
{
    return static_cast<WrappedText *>(m_message)->text();
}

// Breaks the message at the widget's present width, so the result matches the screen only after
// the layout has sized the view.
QStringList ConnectionFailedView::messageLines() const
{
    return static_cast<WrappedText *>(m_message)->lines(m_message->width());
}

// A plain child widget paints no background of its own, so without this fill the home would show
// between the children.
void ConnectionFailedView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

// The Enter key of the number pad arrives with KeypadModifier, so that modifier counts as plain.
// Ctrl+Return and other combinations go to the default handling.
void ConnectionFailedView::keyPressEvent(QKeyEvent *event)
{
    const bool plain
        = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        if (m_onRetry)
            m_onRetry();
        return;
    }
    QWidget::keyPressEvent(event);
}

// QWidget would ignore the press and pass it to the parent. Accepting it keeps clicks on empty
// space away from what lies beneath.
void ConnectionFailedView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

Connection *ConnectionFailedView::connection() const
{
    return m_connection;
}

} // namespace vantorel
