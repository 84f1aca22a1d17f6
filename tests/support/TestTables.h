#pragma once
#include "core/table/TdxMemData.h"

#include <QStringList>

// The rows of a table in its order, each its fields after the first joined
// by '|' ("7|ABC|D"): the values as stored, or the edit texts a form shows.
enum class RowCells { Stored, Text };

inline QStringList TableRows(TdxMemData &t, RowCells cells)
{
    QStringList out;
    for (int row = 0; row < t.recordCount(); ++row) {
        const int pos = t.storagePosition(row);
        QStringList line;
        for (int f = 1; f < t.fieldCount(); ++f)
            line << (cells == RowCells::Stored ? t.storedValue(f, pos).toString() : t.storedField(f, pos).text());
        out << line.join(QLatin1Char('|'));
    }
    return out;
}
