// Protected form of secrets stored in the settings file (project passwords):
// "bwp1:" + Base64(12-byte nonce | AES-256-GCM ciphertext | 16-byte tag), under a
// per-user 32-byte key kept in a file readable by its owner only (mode 0600),
// made from the operating system's random source when first needed.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace SecretStore
{

inline constexpr const char *ProtectedPrefix = "bwp1:";

// Where the key file lives. Set once at start-up (the per-user data folder +
// "/Bundlewick/bw.key"); until set, protection is unavailable. Earlier, when given,
// is where an older version kept the key: while Path holds none, a key there is used
// (read, never made or changed), so that passwords it protected still open.
void SetKeyFile(const QString &Path, const QString &Earlier = QString());
QString KeyFile();

// Warnings about the key files read since the last call, each once: a key file that
// other users could read is set to mode 0600 when it is read (or, when that fails,
// said so). The front ends show them.
QStringList TakeNotices();

bool IsProtected(const QString &Stored); // has the "bwp1:" prefix

// The protected form of Plain; an empty Plain gives an empty result. Creates the
// key file when missing. Throws EFileError when no key can be read or made.
QString Protect(const QString &Plain);

// The secret behind a protected value; nullopt when it cannot be opened (no key,
// another user's key, damaged text). Never creates a key.
std::optional<QString> Unprotect(const QString &Stored);

} // namespace SecretStore
