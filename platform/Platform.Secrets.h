#pragma once
// Protection of stored secrets (service passwords, keys, tokens) for the current
// user: AES-256-GCM with a random 32-byte key kept in a 0600 file in the user's
// configuration folder ($XDG_CONFIG_HOME/Quillhaven, else ~/.config/Quillhaven).
// That folder lies outside the data folder, so a backup of the data never carries
// the key. The protected form is "qhs1:" + base64(nonce | ciphertext | tag).
//
// The key file and its folder must be private: when group or others have any
// permission on them they are narrowed to 0600 and 0700 (with a warning in the log)
// before the key is used; a key file or folder owned by another user is refused.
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

enum class TUnprotectStatus
{
    usOk,            // Text holds the clear value; an empty stored text reads as an empty Ok
    usUndecryptable, // Text is empty: the value exists but cannot be read back
};

struct TUnprotected
{
    TUnprotectStatus Status = TUnprotectStatus::usOk;
    QString Text;
    // Why the value could not be read (no key, key refused or damaged, another key,
    // malformed); never contains the value. Empty with usOk.
    QString Why;
};

// The clear text of a protected value, telling "nothing stored" (usOk with an empty
// text) from "stored but unreadable" (usUndecryptable): a text not in the protected
// form, a malformed one, a missing, refused or damaged key, or another key. Never
// raises and never creates a key.
TUnprotected TryUnprotect(const QString& AStored);

// TryUnprotect's text alone: empty for every unreadable value.
QString Unprotect(const QString& AStored);

} // namespace Platform::Secrets
