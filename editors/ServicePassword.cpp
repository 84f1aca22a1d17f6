/*
 * Encrypts the service password for storage with libsodium's secretbox and turns it back into
 * text. A sealed value is the mark followed by Base64 of nonce, authentication tag and ciphertext,
 * in that order. The key lives in a separate file: sealing creates it when it is missing, while
 * opening needs the one that sealed the value. Text without the mark passes through opening
 * unchanged.
 */
#include "editors/ServicePassword.h"

#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"

#include <QFile>

#include <sodium.h>

namespace {

const QString Mark = QStringLiteral("sb1:");

bool initSodium()
{
    // A static local, so sodium_init runs once, at the first call, and its outcome is remembered.
    // It returns 1 when the library is already initialised, which counts as success too.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

QString keyError(const QString &keyFile, const QString &reason)
{
    return FormatText(LangText(92104, "The key of the service password (%s) cannot be used: %s"), {keyFile, reason});
}

// The key; with `create`, a new one is made when the file is missing.
bool loadKey(const QString &keyFile, bool create, QByteArray *key, QString *error)
{
    // key and error must not be null; both callers pass locals.
    QFile f(keyFile);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            *error = keyError(keyFile, f.errorString());
            return false;
        }
        *key = f.readAll();
        // secretbox reads exactly this many bytes through a bare pointer, so a shorter file must
        // not get any further.
        if (key->size() != crypto_secretbox_KEYBYTES) {
            *error = keyError(keyFile, LangText(92105, "it is damaged"));
            return false;
        }
        return true;
    }
    // A newly made key could not open a value sealed with another one, so opening reports the
    // missing file instead.
    if (!create) {
        *error = keyError(keyFile, LangText(92106, "the file is missing"));
        return false;
    }
    QByteArray k(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(k.data(), size_t(k.size()));
    // NewOnly: never over a key another writer made a moment ago.
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
              f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The key bytes are written only after the permissions are set; a short write counts as a
    // failure.
    ok = ok && f.write(k) == k.size() && f.flush();
    f.close();
    if (!ok || f.error() != QFileDevice::NoError) {
        *error = keyError(keyFile, f.errorString());
        QFile::remove(keyFile);
        return false;
    }
    *key = k;
    return true;
}

} // namespace

QString ServicePasswordKeyFile()
{
    return SysInfo.DataPath + QStringLiteral("ServicePassword.key");
}

bool IsSealedServicePassword(const QString &stored)
{
    return stored.startsWith(Mark);
}

QString SealServicePassword(const QString &clear, const QString &keyFile, QString *error)
{
    // An empty password is stored as empty text and needs no key file. The result is also empty on
    // failure, so the caller has to look at error to tell the two apart.
    if (clear.isEmpty())
        return {};
    QString why;
    QByteArray key;
    if (!initSodium()) {
        why = keyError(keyFile, QStringLiteral("libsodium"));
    } else if (loadKey(keyFile, true, &key, &why)) {
        const QByteArray plain = toCp1250(clear);
        // With a 24-byte nonce and a 16-byte tag, a password of 8 Windows-1250 characters takes 48
        // bytes, which is 64 Base64 characters after the mark.
        QByteArray out(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
        auto *nonce = reinterpret_cast<unsigned char *>(out.data());
        // A fresh random nonce for each call, as a nonce must not repeat under one key. Sealing
        // the same password twice therefore gives different texts.
        randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char *>(plain.constData()),
                              (unsigned long long)plain.size(), nonce,
                              reinterpret_cast<const unsigned char *>(key.constData()));
        sodium_memzero(key.data(), size_t(key.size()));
        return Mark + QString::fromLatin1(out.toBase64());
    }
    if (error)
        *error = why;
    return {};
}

bool OpenServicePassword(const QString &stored, const QString &keyFile, QString *clear, QString *error)
{
    if (!IsSealedServicePassword(stored)) {
        *clear = stored;
        return true;
    }
    QString why;
    QByteArray key;
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(Mark.size()).toLatin1());
    // Negative when the stored text is too short to hold a nonce and a tag. The buffer size is
    // then held at 0 and the test below skips the decryption.
    const int plainSize = sealed.size() - int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    if (!initSodium()) {
        why = keyError(keyFile, QStringLiteral("libsodium"));
    } else if (loadKey(keyFile, false, &key, &why)) {
        QByteArray plain(std::max(plainSize, 0), '\0');
        const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
        const bool opened =
            plainSize >= 0 &&
            crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                       nonce + crypto_secretbox_NONCEBYTES,
                                       (unsigned long long)(sealed.size() - int(crypto_secretbox_NONCEBYTES)), nonce,
                                       reinterpret_cast<const unsigned char *>(key.constData())) == 0;
        // The key is wiped before the result is examined, so both outcomes are covered.
        sodium_memzero(key.data(), size_t(key.size()));
        if (opened) {
            *clear = fromCp1250(plain);
            return true;
        }
        // Reached for a wrong key, an altered value or one that is too short; the tag check cannot
        // tell them apart.
        why = keyError(keyFile, LangText(92107, "the stored password does not open with it"));
    }
    if (error)
        *error = why;
    return false;
}
