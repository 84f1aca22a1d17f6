#pragma once
#include <QByteArray>
#include <QString>

// The password cipher of older user files: DES (ECB, zero padding) with a
// key schedule that differs from the published one in one entry of
// permuted choice 2. It stays only to check passwords of user files written
// before passwords were hashed; new passwords are stored by HashPassword.

enum class TActionType { Encryption, Decryption };

class TEncryption {
public:
    // Input and Output are bytes; the Hex forms are tied to them (two
    // upper-case digits per byte; a pair that is not hexadecimal reads as 0,
    // an odd last digit is ignored).
    QByteArray Input() const { return m_input; }
    void setInput(const QByteArray &input) { m_input = input; }
    QString HexInput() const;
    void setHexInput(const QString &hex);
    QByteArray Output() const { return m_output; }
    void setOutput(const QByteArray &output) { m_output = output; }
    QString HexOutput() const;
    void setHexOutput(const QString &hex);

    // At most 8 characters; a longer key is refused with an information
    // message and the key stays as it was.
    QString Key() const { return m_key; }
    bool setKey(const QString &key);

    TActionType Action = TActionType::Encryption;

    // Runs the cipher over Input and sets Output.
    void Execute();

private:
    QByteArray m_input;
    QByteArray m_output;
    QString m_key;
};

// The cipher's key: config.ini [Password] PasswordKey, by default the key
// with which existing user files were written.
extern const char *const DefaultPasswordKey; // "Q7W3E9R5"
QString PasswordKey();

// Upper-case hexadecimal cipher text of a password (empty for an empty one).
QString EncryptPassword(const QString &text);
// The deciphered bytes as text; the zero bytes that padded the last block
// stay at its end.
QString DecryptPassword(const QString &hex);

// Stored passwords: "$P2$" + iterations (hex) + "$" + 8-byte salt (16 hex)
// + "$" + the first 16 bytes of PBKDF2-HMAC-SHA256 (32 hex): 59 characters,
// within the 64 of the user table's password field.
extern const char *const PasswordHashMarker; // "$P2$"
constexpr int PasswordHashIterations = 100000;

QByteArray Pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);
// A new salted hash of the password (UTF-8).
QString HashPassword(const QString &password);
bool IsPasswordHash(const QString &stored);

enum class PasswordMatch { No, Yes, YesLegacy };
// Checks a typed password against a stored hash, or against the cipher
// text of an older user file (YesLegacy: the caller re-stores it hashed).
// An empty stored text of an older file matches only an empty password.
PasswordMatch CheckPassword(const QString &typed, const QString &stored);

// Equal length and bytes, in time that does not depend on where they differ.
bool ConstantTimeEquals(const QByteArray &a, const QByteArray &b);

// For tests: the standard permuted choice 2 instead of the program's own,
// to check the DES core against published test vectors.
void SetStandardDesKeySchedule(bool standard);
