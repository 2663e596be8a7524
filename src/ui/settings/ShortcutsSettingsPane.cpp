/*
 * Shows one grid row per shortcut action and records new combinations through an event filter on
 * the row's Record button. At most one action records at a time, and m_recording says which.
 * Accepted keys are written to the user defaults, and Reset removes the stored entry. Neither
 * redraws anything itself: the defaults' valueChanged signal leads to syncRows, which rebuilds the
 * caps, so a change made elsewhere shows up the same way.
 */
#include "ShortcutsSettingsPane.h"

#include "core/app/ShortcutRecording.h"
#include "core/platform/UserDefaults.h"
#include "ui/app/KeyCap.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kColumnSpacing = 12;

// Pressing Ctrl+Shift+K arrives as three key presses: Ctrl, Shift, then K carrying both modifiers.
// The first two must not count as the shortcut.
bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt
        || key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L
        || key == Qt::Key_Super_R || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
}

// Deleting a layout item leaves its widget alive, so the widget is dealt with first; the trailing
// stretch has none. Unparenting takes the cap out of the pane at once, while deleteLater frees it
// only when control is back in the event loop.
void clearLayout(QHBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

ShortcutsSettingsPane::ShortcutsSettingsPane(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), m_defaults(defaults)
{
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(kColumnSpacing);
    int line = 0;
    for (const ShortcutAction action : allShortcutActions())
        addRow(action, grid, line++);
    layout->addLayout(grid);
    m_refusal = new QLabel(this);
    // A refusal may hold characters such as "<", which automatic format detection could take for
    // markup.
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    m_refusal->setFont(KitFonts::system(KitFonts::kCaption));
    m_refusal->hide();
    layout->addWidget(m_refusal);
    layout->addStretch(1);
    // Needs the rows that addRow has stored; the buttons and the cap layouts are filled in only
    // here.
    syncRows();
    // The keys made by shortcutDefaultsKey have to begin with this prefix, or the rows would go
    // stale after a write.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key.startsWith(QStringLiteral("shortcut.")))
            syncRows();
    });
}

void ShortcutsSettingsPane::addRow(ShortcutAction action, QGridLayout *grid, int line)
{
    Row row;
    grid->addWidget(new QLabel(shortcutActionLabel(action), this), line, 0);
    row.caps = new QHBoxLayout;
    row.caps->setSpacing(4);
    grid->addLayout(row.caps, line, 1);
    row.record = new QPushButton(QStringLiteral("Record"), this);
    row.reset = new QPushButton(QStringLiteral("Reset"), this);
    row.record->installEventFilter(this);
    grid->addWidget(row.record, line, 2);
    grid->addWidget(row.reset, line, 3);
    connect(row.record, &QPushButton::clicked, this, [this, action] {
        // An empty m_recording equals no action, so the first click starts recording and a second
        // one on the same row stops it.
        if (m_recording == action)
            stopRecording();
        else
            startRecording(action);
    });
    connect(row.reset, &QPushButton::clicked, this, [this, action] {
        stopRecording();
        m_refusal->hide();
        m_defaults.remove(shortcutDefaultsKey(action));
    });
    m_rows.insert(action, row);
}

QPushButton *ShortcutsSettingsPane::recordButton(ShortcutAction action) const
{
    // An action without a row yields a default Row, hence a null button.
    return m_rows.value(action).record;
}

QPushButton *ShortcutsSettingsPane::resetButton(ShortcutAction action) const
{
    return m_rows.value(action).reset;
}

QStringList ShortcutsSettingsPane::capsShown(ShortcutAction action) const
{
    QStringList caps;
    const QHBoxLayout *layout = m_rows.value(action).caps;
    for (int i = 0; layout && i < layout->count(); ++i) {
        // The stretch at the end of the layout has no widget, so the cast gives null and it is
        // passed over.
        if (auto *cap = qobject_cast<KeyCap *>(layout->itemAt(i)->widget()))
            caps.append(cap->text());
    }
    return caps;
}

void ShortcutsSettingsPane::startRecording(ShortcutAction action)
{
    // Ends a recording in another row first, so that its button reads "Record" again.
    stopRecording();
    m_recording = action;
    m_refusal->hide();
    QPushButton *button = m_rows.value(action).record;
    button->setText(QStringLiteral("Press keys\u2026"));
    // The filter sees key presses only while the button has the focus, and losing the focus is
    // what ends the recording.
    button->setFocus(Qt::OtherFocusReason);
}

void ShortcutsSettingsPane::stopRecording()
{
    if (!m_recording)
        return;
    m_refusal->hide();
    // The exchange empties m_recording and still hands back the action whose button has to be
    // relabelled.
    m_rows.value(*std::exchange(m_recording, std::nullopt)).record->setText(QStringLiteral("Record"));
}

bool ShortcutsSettingsPane::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_recording || watched != m_rows.value(*m_recording).record)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        stopRecording();
    } else if (event->type() == QEvent::ShortcutOverride) {
        // While recording, the keys are the recorder's, not the window's shortcuts.
        event->accept();
        return true;
    } else if (event->type() == QEvent::KeyPress) {
        auto *press = static_cast<QKeyEvent *>(event);
        if (!isModifierKey(press->key()))
            takeKey(press->keyCombination());
        // Swallowed even for a lone modifier. Otherwise Space would click the button and Tab would
        // move the focus instead of being recorded.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutsSettingsPane::takeKey(QKeyCombination pressed)
{
    // Copied because stopRecording empties m_recording before the action is used for the last
    // time.
    const ShortcutAction action = *m_recording;
    // Without the keypad flag, Ctrl with the keypad's 5 is recorded as the same shortcut as
    // Ctrl+5.
    const Qt::KeyboardModifiers modifiers = pressed.keyboardModifiers() & ~Qt::KeypadModifier;
    if (pressed.key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        stopRecording();
        return;
    }
    const ShortcutRecordingOutcome outcome
        = recordShortcut(action, QKeyCombination(modifiers, pressed.key()), m_defaults);
    if (!outcome.shortcut) {
        QPalette palette = m_refusal->palette();
        palette.setColor(QPalette::WindowText, KitColors::systemRed(KitColors::isDark(this)));
        m_refusal->setPalette(palette);
        m_refusal->setText(outcome.refusal);
        m_refusal->show();
        // Recording goes on after a refusal, so the next combination pressed is another try.
        return;
    }
    stopRecording();
    m_defaults.setValue(shortcutDefaultsKey(action), shortcutStoredText(*outcome.shortcut));
}

void ShortcutsSettingsPane::syncRows()
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        clearLayout(it->caps);
        for (const QString &cap : shortcutKeyCaps(shortcutBinding(it.key(), std::nullopt, m_defaults)))
            it->caps->addWidget(new KeyCap(cap, this));
        it->caps->addStretch(1);
        // Reset has something to remove only while a stored entry exists.
        it->reset->setEnabled(m_defaults.contains(shortcutDefaultsKey(it.key())));
    }
}

} // namespace vantorel
