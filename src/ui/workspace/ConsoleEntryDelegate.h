#pragma once

#include <QLocale>
#include <QStyledItemDelegate>

namespace vantorel {

// One console row: the kind's icon in a 14 px column, the time with seconds, the message in
// monospace on at most two lines, then the row count ("42r") and duration ("15ms") at the right.
class ConsoleEntryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ConsoleEntryDelegate(QObject *parent = nullptr);

    // The message as laid out in width: its first two lines, the second cut with "…" when more
    // text follows.
    static QStringList messageLines(const QString &message, const QFont &font, int width);

    void setLocale(const QLocale &locale) { m_locale = locale; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Layout;
    Layout layoutFor(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QLocale m_locale = QLocale::system();
};

} // namespace vantorel
