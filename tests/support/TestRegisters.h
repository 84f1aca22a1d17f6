#pragma once
#include <QString>

#include <optional>

class TdxMemData;

// One row of the register list. ORD and ISDEBUG are written only when set;
// a row with a serial port (commName) gets it and its baud rate, any other
// row ip and port. (The empty initialisers keep -Wextra quiet about
// designated initialisers that leave them out.)
struct RegisterRow {
    int id = 0;
    QString name = {};
    QString transport = QStringLiteral("UDP");
    std::optional<int> order = {}; // ORD
    QString ip = QStringLiteral("127.0.0.1");
    int port = 0;
    QString commName = {};
    int baudRate = 0;
    std::optional<bool> debug = {}; // ISDEBUG
    QString phone = {};             // PHONENO; when set, ISMODEM too
};

// Appends the row to the register list (DM->dxMDIpSet unless told) and posts
// it; a row it cannot post fails the running test.
void AddRegisterRow(const RegisterRow &row);
void AddRegisterRow(TdxMemData &list, const RegisterRow &row);
