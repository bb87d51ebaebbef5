#pragma once

#include <QString>

#include <functional>

namespace velmora {

/// The seam through which the at-rest encryption layer joins loading and
/// shutdown. Without it the working database file is used as it is.
struct EncryptionHook {
    /// (data directory, database file name) → path of the working file,
    /// after the encrypted state was opened into it.
    std::function<QString(const QString &, const QString &)> init;
    /// Flushes, encrypts and destroys the working file. Returns true when
    /// this call encrypted it (false for a second call, and when the books
    /// stayed in the clear).
    std::function<bool()> close;
};

EncryptionHook &encryption_hook();

} // namespace velmora
