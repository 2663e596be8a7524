/*
 * Turns a session's state and connection details into the ordered list of elements that a status
 * bar shows. workspaceStatusItems builds the list front to back in one pass, with the state first.
 * Each later part brings its own separator in front of it, so leaving out an optional part leaves
 * no doubled or trailing dot. Nothing is kept between calls: the list depends on the inputs alone.
 */
#include "WorkspaceStatusItems.h"

namespace vantorel {

namespace {

using Item = WorkspaceStatusItem;
using Kind = WorkspaceStatusItem::Kind;
using Tint = WorkspaceStatusItem::Tint;

Item separator()
{
    return {Kind::separator, QStringLiteral("\u00B7"), Tint::tertiary, false};
}

void appendState(QList<Item> &items, const DatabaseSession::State &state)
{
    using StateKind = DatabaseSession::State::Kind;
    Tint tint = Tint::secondary;
    QString word = QStringLiteral("Idle");
    switch (state.kind) {
    case StateKind::connected:
        tint = Tint::green;
        word = QStringLiteral("Connected");
        break;
    case StateKind::failed:
        tint = Tint::red;
        word = QStringLiteral("Disconnected");
        break;
    case StateKind::connecting:
        tint = Tint::orange;
        word = QStringLiteral("Connecting\u2026");
        break;
    // Idle keeps the word and tint set before the switch.
    case StateKind::idle:
        break;
    }
    // Only the dot takes the state's colour; the word stays primary, and no separator parts the
    // two.
    items.append({Kind::stateDot, QString(), tint, false});
    items.append({Kind::stateWord, word, Tint::primary, false});
}

} // namespace

QString shortVersion(const QString &version)
{
    static const QString marker = QStringLiteral("PostgreSQL ");
    const qsizetype at = version.indexOf(marker);
    if (at < 0)
        return version;
    // For "PostgreSQL 16.2 on x86_64" the marker ends at 11, rest is "16.2 on x86_64" and its
    // space at 4 leaves "16.2".
    const QString rest = version.mid(at + marker.size());
    const qsizetype space = rest.indexOf(QLatin1Char(' '));
    if (space < 0)
        return version;
    return QStringLiteral("Postgres ") + rest.left(space);
}

QList<WorkspaceStatusItem> workspaceStatusItems(const WorkspaceStatusInputs &inputs)
{
    QList<Item> items;
    appendState(items, inputs.state);
    items.append(separator());
    if (inputs.engine == DatabaseEngine::sqlite) {
        items.append({Kind::text, inputs.displayAddress, Tint::primary, true});
    } else {
        items.append({Kind::text, inputs.database, Tint::primary, true});
        items.append(separator());
        items.append({Kind::text, inputs.displayAddress, Tint::primary, false});
    }
    items.append(separator());
    items.append({Kind::text, QStringLiteral("tx: idle"), Tint::secondary, true});
    if (inputs.readOnly) {
        items.append(separator());
        items.append({Kind::lock, QStringLiteral("Read-only"), Tint::orange, false});
    }
    const auto &version = inputs.state.serverVersion;
    // The kind test hides a version held by a state that isn't connected; the optional must be
    // tested before it is dereferenced.
    if (inputs.state.kind == DatabaseSession::State::Kind::connected && version
        && !version->isEmpty()) {
        items.append(separator());
        items.append({Kind::text, shortVersion(*version), Tint::secondary, true});
    }
    return items;
}

} // namespace vantorel
