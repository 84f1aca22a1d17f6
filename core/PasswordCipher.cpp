/*
 * Holds two ways to check a stored password: a DES-based cipher for older entries and a salted,
 * iterated hash for new ones. HashPassword writes the hashed form, and CheckPassword tells the two
 * apart by the marker, then either enciphers the typed text and compares hexadecimal digits or
 * derives a hash again with the entry's own salt and iteration count. For the cipher, Execute
 * turns the key into sixteen round keys and passes the input through desBlock eight bytes at a
 * time. EncryptPassword and DecryptPassword share one TEncryption object, so they set its action,
 * input and key before they run it.
 */
#include "core/PasswordCipher.h"

#include "core/IniFile.h"
#include "core/Messages.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <array>
#include <atomic>
#include <cstdint>

// Used both as PasswordKey's fallback and as the shared cipher's first key. Changing it would
// leave cipher texts written with it unmatched.
const char *const DefaultPasswordKey = "Q7W3E9R5";
// Separates the two stored forms: cipher text is hexadecimal and so cannot begin with "$". If the
// marker changed, existing hashes would be compared as cipher text and fail.
const char *const PasswordHashMarker = "$P2$";

namespace {

// DES tables (FIPS 46); entries count bits from 1 at the most significant.
// clang-format off
constexpr std::uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of kIP: kIP moves bit 58 to place 1, and entry 58 here is 1, which moves it back.
constexpr std::uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                  38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                  36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                  34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 by using the edge bits of each group of four twice; the first and last
// entries, 32 and 1, wrap around the ends.
constexpr std::uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                 12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Leaves out bits 8, 16, ... 64, the lowest of each key byte, so 56 of the 64 bits remain.
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The program's permuted choice 2: entry 12 is 19 where the standard has 10.
constexpr std::uint8_t kPC2Program[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 19, 23, 19, 12, 4,
                                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr std::uint8_t kPC2Standard[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                           26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                           51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, the width of a half, so for the last round key both halves are back
// where they began.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of sixteen, stored flat; feistel finds an entry as row * 16 + column.
constexpr std::uint8_t kS[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}};

// clang-format on

std::atomic<bool> g_standardPc2{false};

// Picks the bits of `in` (inBits wide) named by `table` into a value of n bits.
template <std::size_t N> std::uint64_t permute(std::uint64_t in, int inBits, const std::uint8_t (&table)[N])
{
    // Entry t counts from the top, so its bit is reached by a right shift of inBits - t: entry 58
    // of a 64-bit value needs a shift of 6. The first entry ends up as the highest of the N result
    // bits, so inBits must be the true width of the input.
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < N; ++i)
        out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
    return out;
}

std::array<std::uint64_t, 16> roundKeys(std::uint64_t key)
{
    // The flag is read anew for each schedule, so a switch takes effect at the next Execute.
    const auto &pc2 = g_standardPc2 ? kPC2Standard : kPC2Program;
    const std::uint64_t cd = permute(key, 64, kPC1);
    std::uint32_t c = std::uint32_t(cd >> 28) & 0x0FFFFFFF;
    std::uint32_t d = std::uint32_t(cd) & 0x0FFFFFFF;
    std::array<std::uint64_t, 16> keys{};
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < kShifts[r]; ++s) {
            // Rotates within 28 bits: 0x8000001 becomes 0x0000003. Without the mask the bit pushed
            // out at the top would stay and spoil the next rotation and the joined 56-bit value.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        keys[r] = permute((std::uint64_t(c) << 28) | d, 56, pc2);
    }
    return keys;
}

std::uint32_t feistel(std::uint32_t r, std::uint64_t k)
{
    // Both sides are 48 bits wide, six for each of the eight boxes.
    const std::uint64_t x = permute(r, 32, kE) ^ k;
    std::uint32_t s = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned six = unsigned(x >> (42 - 6 * i)) & 0x3F;
        // The outer two bits choose the row and the inner four the column. For 101101 the row is 3
        // and the column 6, which in the first box gives 1.
        const unsigned row = ((six & 0x20) >> 4) | (six & 1);
        const unsigned col = (six >> 1) & 0x0F;
        s = (s << 4) | kS[i][row * 16 + col];
    }
    return std::uint32_t(permute(s, 32, kP));
}

std::uint64_t desBlock(std::uint64_t block, const std::array<std::uint64_t, 16> &keys, bool decrypt)
{
    const std::uint64_t ip = permute(block, 64, kIP);
    std::uint32_t l = std::uint32_t(ip >> 32);
    std::uint32_t r = std::uint32_t(ip);
    for (int i = 0; i < 16; ++i) {
        // Decryption runs the same rounds with the keys in reverse order. This undoes encryption
        // whatever the round keys hold, so it works with either permuted choice 2.
        const std::uint32_t next = l ^ feistel(r, keys[decrypt ? 15 - i : i]);
        l = r;
        r = next;
    }
    // The halves are joined right half first, which cancels the swap of the last round; without
    // it, reversing the keys would not decipher.
    return permute((std::uint64_t(r) << 32) | l, 64, kFP);
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

QByteArray fromHexPairs(const QString &hex)
{
    QByteArray out;
    out.reserve(hex.size() / 2);
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = hexDigit(hex.at(i));
        const int lo = hexDigit(hex.at(i + 1));
        // A bad pair still yields a byte, so the bytes after it keep their places in their blocks:
        // "4G41" gives 00 41.
        out.append(char(hi < 0 || lo < 0 ? 0 : hi * 16 + lo));
    }
    return out;
}

// Upper case matters here: CheckPassword raises an older stored text to upper case before it
// compares the two.
QString toHexUpper(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

} // namespace

// The setting holds for the whole process until the next call, and EncryptPassword and
// DecryptPassword follow it too.
void SetStandardDesKeySchedule(bool standard)
{
    g_standardPc2 = standard;
}

QString TEncryption::HexInput() const
{
    return toHexUpper(m_input);
}

void TEncryption::setHexInput(const QString &hex)
{
    m_input = fromHexPairs(hex);
}

QString TEncryption::HexOutput() const
{
    return toHexUpper(m_output);
}

void TEncryption::setHexOutput(const QString &hex)
{
    m_output = fromHexPairs(hex);
}

bool TEncryption::setKey(const QString &key)
{
    if (key.size() > 8) {
        CoreMessage(MsgIcon::Information, InfoCaption(), QStringLiteral("Key String Length Must Less 9 Character."));
        return false;
    }
    m_key = key;
    return true;
}

void TEncryption::Execute()
{
    // The limit in setKey counts characters, this one bytes; it also keeps the padding length
    // below from going negative. "AB" becomes 41 42 and six zero bytes, read as
    // 0x4142000000000000.
    QByteArray keyBytes = toCp1250(m_key).left(8);
    keyBytes.append(QByteArray(8 - keyBytes.size(), '\0'));
    std::uint64_t key = 0;
    for (char b : keyBytes)
        key = (key << 8) | std::uint8_t(b);
    const auto keys = roundKeys(key);
    const bool decrypt = Action == TActionType::Decryption;

    m_output.clear();
    // Rounds up to whole blocks: 11 input bytes give (11 + 7) / 8 * 8 = 16.
    m_output.reserve((m_input.size() + 7) / 8 * 8);
    for (qsizetype at = 0; at < m_input.size(); at += 8) {
        // The first byte becomes the highest, as permute counts bits. Bytes past the end of the
        // input read as zero, so 11 bytes make two blocks, the second with five zeros. Input that
        // already fills its blocks gets no extra one, and empty input gives empty output.
        std::uint64_t block = 0;
        for (int i = 0; i < 8; ++i)
            block = (block << 8) | (at + i < m_input.size() ? std::uint8_t(m_input.at(at + i)) : 0u);
        const std::uint64_t out = desBlock(block, keys, decrypt);
        for (int i = 7; i >= 0; --i)
            m_output.append(char((out >> (8 * i)) & 0xFF));
    }
}

QString PasswordKey()
{
    const IniFile ini(ConfigIniPath());
    const QString key = ini.readString(QStringLiteral("Password"), QStringLiteral("PasswordKey"));
    // An empty setting counts as no setting.
    return key.isEmpty() ? QString::fromLatin1(DefaultPasswordKey) : key;
}

namespace {

// The helpers' cipher starts with the default key, so a configured key that
// is too long (refused with its message) leaves the one existing files use.
TEncryption &passwordCipher()
{
    // Built once, at first use, and kept between calls, so a refused key leaves the last accepted
    // one in force.
    static TEncryption cipher = [] {
        TEncryption c;
        c.setKey(QString::fromLatin1(DefaultPasswordKey));
        return c;
    }();
    return cipher;
}

} // namespace

QString EncryptPassword(const QString &text)
{
    TEncryption &c = passwordCipher();
    c.Action = TActionType::Encryption;
    // The cipher works on code page 1250 bytes, unlike the hash, which takes UTF-8; both sides of
    // an older comparison depend on this encoding.
    c.setInput(toCp1250(text));
    c.setKey(PasswordKey());
    c.Execute();
    return c.HexOutput();
}

QString DecryptPassword(const QString &hex)
{
    TEncryption &c = passwordCipher();
    c.Action = TActionType::Decryption;
    // No error is reported for malformed text: it passes through fromHexPairs and is deciphered as
    // whatever bytes result.
    c.setHexInput(hex);
    c.setKey(PasswordKey());
    c.Execute();
    return fromCp1250(c.Output());
}

QByteArray Pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    QByteArray out;
    // An empty result stands for unusable arguments, so callers check their values first.
    if (iterations < 1 || length < 1)
        return out;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    // Each pass adds 32 bytes, the size of a SHA-256 result: 16 bytes need one pass, 40 need two,
    // and the surplus is cut off at the end. Block numbers start at 1 and enter the first message
    // high byte first, as PBKDF2 requires for matching results.
    for (quint32 block = 1; out.size() < length; ++block) {
        const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
        // Clears the message but keeps the password as the key, so one object serves the whole
        // derivation.
        mac.reset();
        mac.addData(salt);
        mac.addData(index, 4);
        QByteArray u = mac.result();
        QByteArray t = u;
        // Starts at 1 because the salted result above is already the first iteration. Each later
        // one feeds on the previous result and is folded into t by exclusive or.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype j = 0; j < t.size(); ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        out += t;
    }
    out.truncate(length);
    return out;
}

namespace {

// Must stay a multiple of 4, as the salt is filled in 32-bit words, here two.
constexpr int kSaltBytes = 8;
constexpr int kHashBytes = 16;

} // namespace

QString HashPassword(const QString &password)
{
    QByteArray salt(kSaltBytes, '\0');
    // A fresh salt makes two hashes of the same password differ, so stored texts cannot be
    // compared with each other; CheckPassword has to derive again.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    const QByteArray hash = Pbkdf2HmacSha256(password.toUtf8(), salt, PasswordHashIterations, kHashBytes);
    // The count is stored with the hash, so entries written under another PasswordHashIterations
    // can still be checked. 100000 is written as 186A0, and CheckPassword reads it in base 16 as
    // well.
    return QString::fromLatin1(PasswordHashMarker) + QString::number(PasswordHashIterations, 16).toUpper() +
           QLatin1Char('$') + toHexUpper(salt) + QLatin1Char('$') + toHexUpper(hash);
}

bool IsPasswordHash(const QString &stored)
{
    // Looks at the prefix alone; CheckPassword examines the rest.
    return stored.startsWith(QLatin1String(PasswordHashMarker));
}

bool ConstantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Also keeps the index below valid for both arrays. Two empty arrays count as equal.
    if (a.size() != b.size())
        return false;
    // Gathers every differing bit with no early exit; once set, a bit stays set, so zero at the
    // end means all bytes agreed.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

PasswordMatch CheckPassword(const QString &typed, const QString &stored)
{
    // The typed password is enciphered rather than the stored text deciphered, which keeps padding
    // zeros out of the comparison. The result depends on the key in force now.
    if (!IsPasswordHash(stored)) {
        const QByteArray expected = stored.trimmed().toUpper().toLatin1();
        return ConstantTimeEquals(EncryptPassword(typed).toLatin1(), expected) ? PasswordMatch::YesLegacy
                                                                               : PasswordMatch::No;
    }
    // Empty fields are kept by the split, so an entry with nothing between two "$" still has three
    // parts and is refused below for its empty salt.
    const QStringList parts = stored.mid(qsizetype(qstrlen(PasswordHashMarker))).split(QLatin1Char('$'));
    // After the marker: iterations, salt, hash.
    if (parts.size() != 3)
        return PasswordMatch::No;
    bool ok = false;
    // A number too large for int clears ok, so it is refused like one that is not hexadecimal.
    const int iterations = parts[0].toInt(&ok, 16);
    // fromHex skips characters that are not hexadecimal, so damage shows up as a shorter or
    // different value, not as an error.
    const QByteArray salt = QByteArray::fromHex(parts[1].toLatin1());
    const QByteArray hash = QByteArray::fromHex(parts[2].toLatin1());
    // A damaged entry never matches (and never costs an unbounded derivation).
    if (!ok || iterations < 1 || iterations > 10000000 || salt.isEmpty() || hash.size() < 8)
        return PasswordMatch::No;
    // The length comes from the stored hash, not from kHashBytes, so entries with a hash of
    // another length, from 8 bytes up, can be checked too.
    const QByteArray got = Pbkdf2HmacSha256(typed.toUtf8(), salt, iterations, int(hash.size()));
    return ConstantTimeEquals(got, hash) ? PasswordMatch::Yes : PasswordMatch::No;
}
