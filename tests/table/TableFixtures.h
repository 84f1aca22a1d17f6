/*
 * Lays out three table shapes on a table the caller supplies and assembles binary table files byte
 * by byte. The layout functions do nothing but add fields, so the order of their calls sets the
 * order of the columns, and the caller still has to open the table or load into it. Bytes appends
 * to one private buffer and returns itself, so a file reads as one chain: version, field count, a
 * descriptor for each field, then the records' values in that field order.
 */
#pragma once
// Tables laid out as the program's own, and a byte builder for hand-made
// table files.
#include "core/table/TdxMemData.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

// The register list: 13 fields.
inline void defineRegisterList(TdxMemData &t)
{
    t.addField("QELMID", FieldKind::AutoInc);
    t.addField("QELMNAME", FieldKind::Text, 30);
    t.addField("IP", FieldKind::Text, 15);
    t.addField("ISDEBUG", FieldKind::Boolean);
    t.addField("ORD", FieldKind::Integer);
    t.addField("PORT", FieldKind::Integer);
    t.addField("STOCKID", FieldKind::Text, 6);
    t.addField("TRANSTYPE", FieldKind::Text, 3);
    t.addField("COMMNAME", FieldKind::Text, 10);
    t.addField("BAUDRATE", FieldKind::Integer);
    t.addField("ISMODEM", FieldKind::Boolean);
    t.addField("PHONENO", FieldKind::Text, 40);
    // addField hands back the new field's definition, which can be adjusted in place. A field that
    // is not visible still belongs to the table but gets no column in the grid model.
    t.addField("MCTYPEID", FieldKind::Integer).visible = false;
}

// The users table.
inline void defineUsers(TdxMemData &t)
{
    t.addField("C_USERNAME", FieldKind::Text, 30);
    t.addField("C_PSWD", FieldKind::Text, 64);
    t.addField("LEVEL", FieldKind::Text, 255);
    t.addField("c_num", FieldKind::Integer);
    t.addField("m_num", FieldKind::Integer);
}

// The PLU table: 24 fields, then barcode1 .. barcode100.
inline void definePlu(TdxMemData &t)
{
    t.addField("PluNo", FieldKind::Integer);
    t.addField("Bcode", FieldKind::Text, 13);
    t.addField("DepId", FieldKind::Integer);
    t.addField("Name", FieldKind::Text, 40);
    t.addField("Price", FieldKind::Currency).displayFormat = "0.00";
    t.addField("Unit", FieldKind::Text, 4);
    t.addField("TaxIndex", FieldKind::Text, 1);
    t.addField("Fares", FieldKind::Text, 20);
    t.addField("WEIGHT", FieldKind::Boolean);
    t.addField("Stock", FieldKind::Float).displayFormat = "0.000";
    t.addField("WarnStocks", FieldKind::Float).displayFormat = "0.000";
    t.addField("Recycle", FieldKind::Integer);
    t.addField("GDPLUDESCRIPTIONLEN", FieldKind::Text, 35);
    // Pairs alternate: DescriptionAdd1, DescriptionType1, DescriptionAdd2 and so on, ten fields in
    // all.
    for (int i = 1; i <= 5; ++i) {
        t.addField(QString("DescriptionAdd%1").arg(i), FieldKind::Text, 20);
        t.addField(QString("DescriptionType%1").arg(i), FieldKind::Text, 20);
    }
    t.addField("LinkPluNo", FieldKind::Integer);
    // These stay last because a save that skips the extra barcodes drops the final 90 fields.
    for (int i = 1; i <= 100; ++i)
        t.addField(QString("barcode%1").arg(i), FieldKind::Text, 13);
}

// Little-endian bytes as the table files hold them.
class Bytes {
public:
    Bytes &raw(const char *s, int n)
    {
        m_b.append(s, n);
        return *this;
    }
    Bytes &u8(int v)
    {
        m_b.append(char(v));
        return *this;
    }
    Bytes &i16(int v)
    {
        m_b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
        return *this;
    }
    Bytes &i32(std::int32_t v)
    {
        // Shifting the unsigned form keeps negative numbers well defined: -2 gives FE FF FF FF.
        for (int i = 0; i < 4; ++i)
            m_b.append(char((std::uint32_t(v) >> (8 * i)) & 0xff));
        return *this;
    }
    Bytes &f64(double v)
    {
        char b[8];
        // Copies the double as it lies in memory, which is the file's byte order on a
        // little-endian host.
        std::memcpy(b, &v, 8);
        m_b.append(b, 8);
        return *this;
    }
    Bytes &ver(double v)
    {
        m_b.append("Ver", 3);
        return f64(v);
    }
    Bytes &desc(const char *name, int size, int code)
    {
        const int n = int(std::strlen(name));
        // The name's length counts its closing zero: "RECV_ID" has 7 letters and is stored with
        // length 8.
        i32(size).i16(code).i16(n + 1);
        m_b.append(name, n).append('\0');
        return *this;
    }
    // Windows-1250 bytes, as given.
    Bytes &text(const QByteArray &t)
    {
        // The length includes the closing zero, so "a" gives 02 00 00 00 61 00 and an empty text
        // has length 1.
        i32(int(t.size()) + 1);
        m_b.append(t).append('\0');
        return *this;
    }
    // The value's bytes follow even when the presence byte is 0, so a null takes as much room as a
    // value.
    Bytes &int32(bool present, int v) { return u8(present ? 1 : 0).i32(v); }
    Bytes &boolean(bool present, bool v) { return u8(present ? 1 : 0).i16(v ? 1 : 0); }
    Bytes &dbl(bool present, double v) { return u8(present ? 1 : 0).f64(v); }
    QByteArray bytes() const { return m_b; }

private:
    QByteArray m_b;
};
