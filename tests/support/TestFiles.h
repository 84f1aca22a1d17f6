#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <string>

// Texts and bytes as std::string, so that a failing comparison prints them
// readably; hex() groups the bytes in upper-case pairs ("AA 01 FF").
std::string str(const QString &text);
std::string hex(const QByteArray &bytes);

// The whole file; empty when it cannot be read.
QByteArray readAll(const QString &path);

// Writes the file anew, creating its folder; a file it cannot write fails
// the running test.
void writeAll(const QString &path, const QByteArray &bytes);

// Access for anyone but the file's owner: none for a file holding passwords.
inline const QFileDevice::Permissions OthersAccess =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
    QFileDevice::WriteOther | QFileDevice::ExeOther;

// While it lives, writing any byte to a file fails as on a full disk
// (EFBIG, with SIGXFSZ ignored); reading and making empty files work. With
// `upTo`, a file grows to that many bytes and no further: a write across
// the mark is cut short there, as on a disk that fills during the write.
// Makes `path` (creating its folder) a link to the system's full device:
// every byte written there fails as on a disk with no space left (ENOSPC).
void NoSpaceAt(const QString &path);

class NoFileGrowth {
public:
    explicit NoFileGrowth(unsigned long long upTo = 0);
    ~NoFileGrowth();
    NoFileGrowth(const NoFileGrowth &) = delete;
    NoFileGrowth &operator=(const NoFileGrowth &) = delete;

private:
    unsigned long long m_limit = 0;
    void (*m_signal)(int) = nullptr;
};

// One 16-byte extra-barcode entry as the register keeps it: the code's 7
// bytes (hex), then the PLU number, low byte first.
inline QByteArray ExtraBarcodeEntry(int plu, const char *codeHex)
{
    QByteArray e(16, '\0');
    e.replace(0, 7, QByteArray::fromHex(codeHex));
    e[7] = char(plu & 0xFF);
    e[8] = char(plu >> 8);
    return e;
}
