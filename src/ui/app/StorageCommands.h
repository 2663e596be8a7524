#pragma once

#include "core/store/StorageProbe.h"

#include <functional>

namespace vantorel {

// The storage actions shared by the health banner and the storage settings.
namespace StorageCommands {

using Revealer = std::function<void(const StorageProbe::RevealTarget &)>;

// Shows the store file selected in the file manager, or opens its folder when the file is
// gone. Failures are ignored.
void revealStore();
// Puts the storage diagnostics on the clipboard as plain text.
void copyStorageDiagnostics();

// The file-manager seam: the desktop's file-manager service with opening the folder as
// fallback. Tests install their own; an empty function restores it.
void setRevealer(Revealer revealer);
void revealWithDesktop(const StorageProbe::RevealTarget &target);

} // namespace StorageCommands

} // namespace vantorel
