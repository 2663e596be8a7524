/*
 * Builds the plain-text reports about storage: one for a failed save, one on the state of the
 * store. Each is gathered as a list of lines and joined at the end. The shorter overloads fill in
 * the shared StoreStatus, and for the storage report the default locator's folder, then hand over
 * to the overloads that take them as arguments.
 */
#include "StoreDiagnostics.h"

#include "StoreError.h"
#include "StoreLocator.h"
#include "StoreStatus.h"

#include <QStringList>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace vantorel {

namespace {

// An error that is not one of the store's is named by its type, as its domain.
QString typeName(const std::exception &error)
{
    int status = 0;
    // The demangler allocates the name with malloc, so it has to go back through free, which also
    // accepts the null left by a failure. On a failure the raw type name is used.
    char *demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    const QString name
        = QString::fromUtf8(status == 0 && demangled ? demangled : typeid(error).name());
    std::free(demangled);
    return name;
}

} // namespace

QString describeSaveFailure(const std::exception &error)
{
    return describeSaveFailure(error, StoreStatus::shared());
}

QString describeSaveFailure(const std::exception &error, const StoreStatus &status)
{
    QStringList lines;
    // StoreError is itself a UserFacingError, so it has to be tested first; otherwise its code and
    // underlying error would be lost.
    if (const auto *storeError = dynamic_cast<const StoreError *>(&error)) {
        lines.append(storeError->localizedDescription());
        // A failed save reads "vantorel.store 3" here, the domain followed by the enum's number.
        lines.append(storeError->domain() + QLatin1Char(' ')
                     + QString::number(int(storeError->code())));
        if (const auto &underlying = storeError->underlying()) {
            lines.append(QStringLiteral("Underlying: ") + underlying->domain + QLatin1Char(' ')
                         + QString::number(underlying->code) + QStringLiteral(" \u2014 ")
                         + underlying->description);
        }
    } else {
        const auto *userFacing = dynamic_cast<const UserFacingError *>(&error);
        lines.append(userFacing ? userFacing->message() : QString::fromUtf8(error.what()));
        // Other exceptions carry no code, so a 0 keeps the same "domain code" shape.
        lines.append(typeName(error) + QStringLiteral(" 0"));
    }
    lines.append(QStringLiteral("Store: ") + status.locationText());
    if (status.health().needsAttention())
        lines.append(status.health().detail());
    return lines.join(QLatin1Char('\n'));
}

QString storageDiagnosticsText()
{
    return storageDiagnosticsText(StoreStatus::shared(),
                                  StoreLocator::defaultLocator().directory());
}

QString storageDiagnosticsText(const StoreStatus &status, const QString &directory)
{
    QStringList lines {QStringLiteral("Vantorel storage diagnostics"),
                       QStringLiteral("Health: ") + status.health().title()};
    const QString detail = status.health().detail();
    // Only a healthy store has an empty detail. A migrated one gets its line here, though a save
    // failure leaves it out.
    if (!detail.isEmpty())
        lines.append(QStringLiteral("Detail: ") + detail);
    lines.append(QStringLiteral("Store: ") + status.locationText());
    // The detail names only the file; a copied report must say where it lies.
    if (const auto setAside = status.health().setAsidePath())
        lines.append(QStringLiteral("Set aside: ") + *setAside);
    lines.append(QStringLiteral("Directory: ") + directory);
    lines.append(QStringLiteral("Version: ") + appVersionWithBuild());
    return lines.join(QLatin1Char('\n'));
}

QString appVersionWithBuild()
{
#ifdef VANTOREL_VERSION
    const QString version = QStringLiteral(VANTOREL_VERSION);
#else
    const QString version;
#endif
#ifdef VANTOREL_BUILD_NUMBER
    const QString build = QStringLiteral(VANTOREL_BUILD_NUMBER);
#else
    const QString build;
#endif
    // With a version of 2.1 and no build number the result is "2.1 (?)".
    const auto orUnknown = [](const QString &value) {
        return value.isEmpty() ? QStringLiteral("?") : value;
    };
    return orUnknown(version) + QStringLiteral(" (") + orUnknown(build) + QLatin1Char(')');
}

} // namespace vantorel
