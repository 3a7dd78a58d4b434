/*
 * Encrypts texts for storage with AES-256-GCM under one random key, kept in a private file in the
 * user's configuration folder, and decrypts them again. Protect and TryUnprotect both get the key
 * through LoadKey, but only Protect lets it create a missing one. ReadKeyFile checks owner,
 * permissions, type and size on open descriptors before the key is used. A stored value is the
 * prefix followed by the base64 of nonce, ciphertext and tag, in that order. Protect reports
 * failure by throwing, TryUnprotect through a status and a reason.
 */
#include "Platform.Secrets.h"

#include "Platform.Crypto.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtGlobal>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSecrets, "quillhaven.platform.secrets")

namespace Platform::Secrets {

namespace {

constexpr int CKeySize = 32;
constexpr int CNonceSize = 12;
// With the nonce this adds 28 bytes to every protected text.
constexpr int CTagSize = 16;
// Changing this or CAad makes the values already stored impossible to decrypt.
const char CPrefix[] = "qhs1:";
const char CKeyFileName[] = "secrets.key";
// The version travels as associated data too, so a value cannot be moved to another scheme.
const unsigned char CAad[] = {'q', 'h', 's', '1'};

// Key bytes that are wiped when they go out of scope.
class TKey
{
public:
    // A plain memset on an object about to die could be optimised away; OPENSSL_cleanse is not.
    ~TKey() { OPENSSL_cleanse(FBytes, sizeof FBytes); }
    unsigned char* Data() { return FBytes; }

private:
    unsigned char FBytes[CKeySize] = {};
};

struct TCipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* ACtx) const { EVP_CIPHER_CTX_free(ACtx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

QByteArray Native(const QString& APath)
{
    return QFile::encodeName(APath);
}

// End of file before ASize bytes is a failure, so a short key never passes as whole.
bool ReadAll(int AFd, unsigned char* ABuf, size_t ASize)
{
    size_t got = 0;
    while (got < ASize) {
        const ssize_t n = ::read(AFd, ABuf + got, ASize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool WriteAll(int AFd, const unsigned char* ABuf, size_t ASize)
{
    size_t put = 0;
    while (put < ASize) {
        const ssize_t n = ::write(AFd, ABuf + put, ASize - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        put += size_t(n);
    }
    return true;
}

enum class TReadResult
{
    Ok,
    // Only this result lets LoadKey make a new key. A damaged or refused one is reported and left
    // in place, because stored values may depend on it.
    Missing,
    Damaged, // unreadable, not a regular file or of the wrong size
    Refused, // owned by another user, or its permissions could not be narrowed
};

struct TKeyRead
{
    // Starts as Damaged, so a path that sets only Why still reports a failure.
    TReadResult Result = TReadResult::Damaged;
    std::string Why; // for Refused and Damaged
};

// Narrows AFd's permissions to AMode when group or others have any: a key that others
// could read or a folder where others could swap it is made private rather than used
// as it is. An object of another user is refused: narrowing it is not ours to do.
bool MakePrivate(int AFd, const struct stat& ASt, mode_t AMode, const char* AWhat, const QByteArray& APath,
                 std::string& AWhy)
{
    // The effective user counts: even root is refused a folder or key that belongs to someone
    // else.
    if (ASt.st_uid != ::geteuid()) {
        AWhy = std::string("the ") + AWhat + " " + APath.toStdString() + " belongs to another user";
        return false;
    }
    // Mode 0640 masked with 077 leaves 040 and is narrowed; 0600 leaves 0 and passes.
    if ((ASt.st_mode & 077) == 0)
        return true;
    // Works on the descriptor, so the object changed is the one examined, even if the path has
    // since been given to another.
    if (::fchmod(AFd, AMode) != 0) {
        AWhy = std::string("the ") + AWhat + " " + APath.toStdString() +
               " is open to other users and cannot be made private: " + std::strerror(errno);
        return false;
    }
    qCWarning(lcSecrets, "%s %s was open to other users (mode %03o); made private (mode %03o)", AWhat,
              APath.constData(), unsigned(ASt.st_mode & 0777), unsigned(AMode));
    return true;
}

// Checks the folder first, then opens the file relative to the folder's descriptor, so the key
// comes from the folder just checked. AKey is meaningful only when the result is Ok; a failed read
// may leave part of a key in it.
TKeyRead ReadKeyFile(const QByteArray& ADir, TKey& AKey)
{
    TKeyRead r;
    // A folder that is itself a symbolic link fails to open and counts as Damaged, not Missing, so
    // no key is created through it.
    const int dirFd = ::open(ADir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0) {
        const int err = errno;
        r.Result = err == ENOENT ? TReadResult::Missing : TReadResult::Damaged;
        r.Why = "the key folder " + ADir.toStdString() + " cannot be opened: " + std::strerror(err);
        return r;
    }
    struct stat st
    {
    };
    if (::fstat(dirFd, &st) != 0) {
        r.Why = "the key folder " + ADir.toStdString() + " cannot be examined: " + std::strerror(errno);
        ::close(dirFd);
        return r;
    }
    if (!MakePrivate(dirFd, st, 0700, "key folder", ADir, r.Why)) {
        ::close(dirFd);
        r.Result = TReadResult::Refused;
        return r;
    }
    const QByteArray path = ADir + '/' + CKeyFileName;
    const int fd = ::openat(dirFd, CKeyFileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Saved at once, because closing the folder may change errno.
    const int openErr = errno;
    ::close(dirFd);
    if (fd < 0) {
        r.Result = openErr == ENOENT ? TReadResult::Missing : TReadResult::Damaged;
        r.Why = "the key file " + path.toStdString() + " cannot be opened: " + std::strerror(openErr);
        return r;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.Why = "the key file " + path.toStdString() + " is not a regular file";
    } else if (!MakePrivate(fd, st, 0600, "key file", path, r.Why)) {
        r.Result = TReadResult::Refused;
    } else if (st.st_size != CKeySize || !ReadAll(fd, AKey.Data(), CKeySize)) {
        // The size must match exactly: a file of 33 bytes is rejected like one of 31, not cut to
        // its first 32.
        r.Why = "the key file " + path.toStdString() + " is damaged (" + std::to_string(st.st_size) + " bytes, not " +
                std::to_string(CKeySize) + ")";
    } else {
        r.Result = TReadResult::Ok;
        r.Why.clear();
    }
    ::close(fd);
    return r;
}

// Writes a fresh key under a unique temporary name and links it into place, which
// fails when another process was first: then that process's key is the one used.
void CreateKeyFile(const QString& ADir, const QByteArray& APath)
{
    if (!QDir(ADir).exists()) {
        QDir().mkpath(QFileInfo(ADir).path());
        // mkpath made only the parent folders, so this last one gets mode 0700 from the start.
        // EEXIST is fine: another process may have created it since the check.
        if (::mkdir(Native(ADir).constData(), 0700) != 0 && errno != EEXIST)
            throw TSecretsError(std::string("cannot create the key folder: ") + std::strerror(errno));
    }
    // The temporary file sits beside the final one because a hard link cannot cross file systems.
    QByteArray tmpl = APath + ".tmp.XXXXXX";
    const int fd = ::mkstemp(tmpl.data()); // 0600, O_EXCL
    if (fd < 0)
        throw TSecretsError(std::string("cannot create the key file: ") + std::strerror(errno));
    TKey key;
    // Keeps the first failure so that the descriptor is closed and the temporary name removed
    // before anything is thrown. EIO stands in where errno says nothing.
    int err = 0;
    if (RAND_bytes(key.Data(), CKeySize) != 1)
        err = EIO;
    else if (!WriteAll(fd, key.Data(), CKeySize) || ::fsync(fd) != 0)
        err = errno ? errno : EIO;
    ::close(fd);
    // A rename would replace the other process's key and strand the values protected with it; link
    // leaves an existing file alone.
    if (err == 0 && ::link(tmpl.constData(), APath.constData()) != 0 && errno != EEXIST)
        err = errno;
    ::unlink(tmpl.constData());
    if (err != 0)
        throw TSecretsError(std::string("cannot write the key file: ") + std::strerror(err));
}

// True with the key. Without ACreate: false with AWhy when there is none to use.
// With ACreate a missing key is made; any other failure raises TSecretsError.
bool LoadKey(TKey& AKey, bool ACreate, std::string* AWhy = nullptr)
{
    // Both directions pass through here before their random or cipher calls, so OpenSSL gets its
    // first start this way.
    Platform::Crypto::EnsureStarted();
    const QString dir = GetKeyDir();
    const QByteArray nativeDir = Native(dir);
    TKeyRead r = ReadKeyFile(nativeDir, AKey);
    if (r.Result == TReadResult::Missing && ACreate) {
        CreateKeyFile(dir, nativeDir + '/' + CKeyFileName);
        // Read back rather than taken from CreateKeyFile, since the file may hold the key of a
        // process that was quicker.
        r = ReadKeyFile(nativeDir, AKey);
    }
    if (r.Result == TReadResult::Ok)
        return true;
    if (ACreate)
        throw TSecretsError("the key for stored secrets cannot be used: " + r.Why);
    if (AWhy)
        *AWhy = r.Why;
    return false;
}

} // namespace

// Worked out from the environment on each call. With HOME at /home/u and no XDG_CONFIG_HOME the
// result is /home/u/.config/Quillhaven.
QString GetKeyDir()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME").trimmed();
    // Only an absolute XDG_CONFIG_HOME counts; a relative one would follow the working folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        QString home = qEnvironmentVariable("HOME").trimmed();
        if (home.isEmpty())
            home = QDir::homePath();
        base = home + QStringLiteral("/.config");
    }
    return QDir::cleanPath(base + QStringLiteral("/Quillhaven"));
}

QString GetKeyFilePath()
{
    return GetKeyDir() + u'/' + QLatin1String(CKeyFileName);
}

// Looks at the prefix alone; whether the rest can be decoded shows only in TryUnprotect.
bool IsProtected(const QString& AStored)
{
    return AStored.startsWith(QLatin1String(CPrefix));
}

// Empty text stays empty and needs no key. Otherwise each call draws a fresh nonce, so the same
// text gives a different value every time, and stored values cannot be compared to see whether two
// texts are equal.
QString Protect(const QString& APlain)
{
    if (APlain.isEmpty())
        return {};
    TKey key;
    LoadKey(key, true);

    const QByteArray plain = APlain.toUtf8();
    // A text of 5 bytes gives 12 + 5 + 16 = 33 bytes, which is 44 characters of base64 and 49 with
    // the prefix.
    QByteArray blob(CNonceSize + plain.size() + CTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(blob.data());
    auto* out = nonce + CNonceSize;
    if (RAND_bytes(nonce, CNonceSize) != 1)
        throw TSecretsError("no random bytes for a nonce");

    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    // The cipher is chosen first without a key, because the nonce length must be set before the
    // nonce is given. The update with a null output feeds in the associated data, which the tag
    // covers but which is not stored. The chain stops at the first failure.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, CNonceSize, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.Data(), nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, CAad, int(sizeof CAad)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), out, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                                int(plain.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), out + total, &len) == 1;
    total += len;
    // The length check keeps the tag directly after the ciphertext, in the last 16 bytes, where
    // TryUnprotect looks for it.
    ok =
        ok && total == plain.size() && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, CTagSize, out + total) == 1;
    if (!ok)
        throw TSecretsError("encryption of a stored secret failed");
    return QLatin1String(CPrefix) + QString::fromLatin1(blob.toBase64());
}

TUnprotected TryUnprotect(const QString& AStored)
{
    TUnprotected r;
    if (AStored.isEmpty())
        return r;
    // Assumed from here on, so each early return only has to add its reason.
    r.Status = TUnprotectStatus::usUndecryptable;
    if (!IsProtected(AStored)) {
        r.Why = QStringLiteral("the value is not in the protected form");
        return r;
    }
    // sizeof counts the closing zero of the prefix, so 6 - 1 = 5 characters are skipped.
    const QByteArray b64 = AStored.mid(int(sizeof CPrefix) - 1).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    // Shorter than 28 bytes would make cipherLen negative below.
    if (!decoded || decoded.decoded.size() < CNonceSize + CTagSize) {
        r.Why = QStringLiteral("the protected value is malformed");
        return r;
    }
    const QByteArray& blob = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.constData());
    const int cipherLen = int(blob.size()) - CNonceSize - CTagSize;
    const auto* cipher = nonce + CNonceSize;
    // A copy, because OpenSSL takes the tag through a non-const pointer.
    QByteArray tag = blob.right(CTagSize);

    TKey key;
    try {
        std::string why;
        // No key is created here: a new one could not decrypt a value that already exists.
        if (!LoadKey(key, false, &why)) {
            r.Why = QString::fromStdString(why);
            return r;
        }
    } catch (const std::exception& e) {
        r.Why = QString::fromUtf8(e.what());
        return r;
    } catch (...) {
        r.Why = QStringLiteral("the key for stored secrets cannot be read");
        return r;
    }

    QByteArray plain(cipherLen, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    // Mirrors the steps in Protect. The bytes this writes to out are unverified until the tag has
    // been checked.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, CNonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.Data(), nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, CAad, int(sizeof CAad)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), out, &len, cipher, cipherLen) == 1;
    total = len;
    // The expected tag must be set before the final step, which fails if the key, nonce,
    // ciphertext or associated data differ from those used in Protect.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, CTagSize, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), out + total, &len) == 1;
    if (!ok) {
        // Text that failed the check is wiped and never handed out.
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        r.Why = QStringLiteral("the value was protected with another key or was changed");
        return r;
    }
    r.Text = QString::fromUtf8(plain.constData(), total + len);
    r.Status = TUnprotectStatus::usOk;
    // Clears the working buffer only; the copy in r.Text is the caller's to look after.
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return r;
}

// An empty result may mean an empty stored value or a failure; callers who must know which use
// TryUnprotect.
QString Unprotect(const QString& AStored)
{
    return TryUnprotect(AStored).Text;
}

} // namespace Platform::Secrets
