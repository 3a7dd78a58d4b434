#pragma once
// Protection of stored secrets (service passwords, keys, tokens) for the current
// user: AES-256-GCM with a random 32-byte key kept in a 0600 file in the user's
// configuration folder ($XDG_CONFIG_HOME/Quillhaven, else ~/.config/Quillhaven).
// That folder lies outside the data folder, so a backup of the data never carries
// the key. The protected form is "qhs1:" + base64(nonce | ciphertext | tag).
#include <QString>

#include <stdexcept>

namespace Platform::Secrets {

class TSecretsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The folder and file of the key; nothing is created.
QString GetKeyDir();
QString GetKeyFilePath();

// True when the text carries the protected form's version prefix.
bool IsProtected(const QString& AStored);

// The protected form of APlain; an empty text stays empty. Creates the key on
// first use. Raises TSecretsError when no key can be made or read: a secret is
// never handed back unprotected.
QString Protect(const QString& APlain);

// The clear text of a protected value. Empty when the text is not in the
// protected form, is malformed, or was protected with another key. Never raises.
QString Unprotect(const QString& AStored);

} // namespace Platform::Secrets
