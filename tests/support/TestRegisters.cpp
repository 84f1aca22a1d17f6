/*
 * Fills the register list one row at a time: append, set the fields by name, post. The short form
 * checks that the data module exists and passes its list to the other, which does the work.
 */
#include "tests/support/TestRegisters.h"

#include "core/DataModule.h"
#include "core/table/TdxMemData.h"

#include <gtest/gtest.h>

void AddRegisterRow(const RegisterRow &row)
{
    ASSERT_NE(DM, nullptr);
    AddRegisterRow(DM->dxMDIpSet, row);
}

void AddRegisterRow(TdxMemData &list, const RegisterRow &row)
{
    ASSERT_TRUE(list.append()) << list.lastError().toStdString();
    list.fieldByName(QStringLiteral("QELMID")).setAsInteger(row.id);
    list.fieldByName(QStringLiteral("QELMNAME")).setAsString(row.name);
    list.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(row.transport);
    // Tests whether a value was given, not the value itself: an order of 0 is written, an unset
    // one leaves the field untouched.
    if (row.order)
        list.fieldByName(QStringLiteral("ORD")).setAsInteger(*row.order);
    // The serial name decides alone; with one set, the row's ip and port are ignored even when
    // given.
    if (!row.commName.isEmpty()) {
        list.fieldByName(QStringLiteral("COMMNAME")).setAsString(row.commName);
        list.fieldByName(QStringLiteral("BAUDRATE")).setAsInteger(row.baudRate);
    } else {
        list.fieldByName(QStringLiteral("IP")).setAsString(row.ip);
        list.fieldByName(QStringLiteral("PORT")).setAsInteger(row.port);
    }
    if (row.debug)
        list.fieldByName(QStringLiteral("ISDEBUG")).setAsBoolean(*row.debug);
    if (!row.phone.isEmpty()) {
        list.fieldByName(QStringLiteral("ISMODEM")).setAsBoolean(true);
        list.fieldByName(QStringLiteral("PHONENO")).setAsString(row.phone);
    }
    ASSERT_TRUE(list.post()) << list.lastError().toStdString();
}
