/*
 * Gives the SQL text view a plain editable-text accessible while no assistive technology is
 * active, and withdraws it once some is. useLightAccessibleUntilListened registers the factory and
 * the activation observer once per process. The factory records each object it serves in
 * standIns(), which standsInFor reads and the observer empties on activation.
 */
#include "EditorAccessibility.h"

#include "SmartSQLTextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QPointer>
#include <utility>

namespace vantorel::EditorAccessibility {

namespace {

bool listened = false;

QList<QPointer<QObject>> &standIns()
{
    static QList<QPointer<QObject>> objects;
    return objects;
}

QAccessibleInterface *lightAccessible(const QString &className, QObject *object)
{
    // Returning null hands the query on to Qt's other factories, so widgets of other classes keep
    // their usual accessible.
    if (isListened() || !object || !object->isWidgetType()
        || className != QLatin1String(SmartSQLTextView::staticMetaObject.className()))
        return nullptr;
    standIns().append(object);
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

class ListenerWatch : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override
    {
        listened = active;
        if (!active)
            return;
        // The exchange empties the list before the loop, so standsInFor is already false for these
        // objects while their accessibles are deleted. An entry whose widget has been destroyed
        // reads as null.
        for (const QPointer<QObject> &object : std::exchange(standIns(), {})) {
            if (!object)
                continue;
            // Cached until now: the next query asks the factories again.
            QAccessibleInterface *plain = QAccessible::queryAccessibleInterface(object);
            if (plain)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(plain));
        }
    }
};

} // namespace

bool isListened()
{
    return listened || QAccessible::isActive();
}

void useLightAccessibleUntilListened()
{
    static const bool installed = [] {
        QAccessible::installFactory(lightAccessible);
        // Kept for the process's life: Qt's list of observers goes before statics do.
        static ListenerWatch *const watch = new ListenerWatch;
        QAccessible::installActivationObserver(watch);
        return true;
    }();
    Q_UNUSED(installed);
}

bool standsInFor(QObject *object)
{
    return standIns().contains(object);
}

} // namespace vantorel::EditorAccessibility
