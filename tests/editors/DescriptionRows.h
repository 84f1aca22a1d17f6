/*
 * Refills a description table for the tests: old records are deleted, then each row is appended
 * with its number in field 1 and its texts from field 2 on, and posted.
 */
#pragma once
#include "core/table/TdxMemData.h"
#include "editors/DescriptionFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

// Replaces a description table's rows with these.
inline void SetDescriptionRows(TdxMemData &t, const QList<DescriptionRow> &rows)
{
    // deleteRecord takes the current record away, so the cursor is set anew each round.
    while (!t.isEmpty()) {
        t.first();
        t.deleteRecord();
    }
    for (const DescriptionRow &r : rows) {
        ASSERT_TRUE(t.append());
        t.field(1).setAsInteger(r.number);
        for (int k = 0; k < r.texts.size(); ++k)
            t.field(2 + k).setAsString(r.texts[k]);
        ASSERT_TRUE(t.post()) << str(t.lastError());
    }
}
