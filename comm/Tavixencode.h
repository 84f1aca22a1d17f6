#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

// The small binary field codec of the firmware container reader. It has its
// own rules (numbers most significant byte first and signed, text through
// Windows-1250) and is kept apart from the record field codec on purpose:
// changing one never changes the other.
//
// Decoders read `len` bytes at `pos`; with the advance flag the position
// moves by `len` after a successful decode. A field that does not lie inside
// the buffer, or a bad BCD digit, gives an invalid (empty) result and leaves
// the position alone. Encoders write into `buffer` at `pos` and return false
// (writing nothing) when the field does not fit or the value is refused.
class TTavixencode {
public:
    explicit TTavixencode(bool advance = true) : m_advance(advance) {}
    virtual ~TTavixencode() = default;

    bool advance() const { return m_advance; }
    void setAdvance(bool on) { m_advance = on; }

    // Decode slots, in the order of the codec's table.
    virtual QVariant DecodeHex(QByteArrayView buffer, int &pos, int len);                  // QString
    virtual QVariant DecodeNumber(QByteArrayView buffer, int &pos, int len, int decimals); // double
    virtual QVariant DecodeText(QByteArrayView buffer, int &pos, int len);                 // QString
    virtual QVariant DecodeDateTime(QByteArrayView buffer, int &pos, int len);             // QDateTime
    virtual QVariant DecodeDate(QByteArrayView buffer, int &pos, int len);                 // QDate
    virtual QVariant DecodeTime(QByteArrayView buffer, int &pos, int len);                 // QTime
    virtual QVariant DecodeDouble(QByteArrayView buffer, int &pos, int len, int decimals); // double
    virtual QVariant DecodeTrimmedHex(QByteArrayView buffer, int &pos, int len);           // QString

    // Encode slots.
    virtual bool EncodeHex(const QString &text, QByteArray &buffer, int pos, int n);
    virtual bool EncodeNumber(double value, QByteArray &buffer, int pos, int n, int decimals);
    virtual bool EncodeText(const QString &text, QByteArray &buffer, int pos, int n);
    virtual bool EncodeNothing() { return true; }
    virtual bool EncodePaddedHex(const QString &text, QByteArray &buffer, int pos, int n);

    // The decode entry: kind 0 hex, 2 number, 3 text, 4 date-time, 5 date,
    // 6 time, 7 double; any other kind or any failure gives an empty result.
    QVariant Decode(int kind, QByteArrayView buffer, int &pos, int len, int decimals = 0);

    // A signed big-endian integer of 1..8 bytes (the number slot without the
    // scaling); false when the field is outside the buffer.
    static bool ReadInteger(QByteArrayView buffer, int pos, int len, qint64 *value);

private:
    bool fits(QByteArrayView buffer, int pos, int len) const;
    QVariant taken(QVariant value, int &pos, int len) const;

    bool m_advance = true;
};
