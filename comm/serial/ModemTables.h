#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>

// The Hayes modem in front of a register: the steps the session engine
// sends and the words the modem answers with. Shared by the session engine
// and the serial bus link.

// One modem step: how long to wait for its answer and what it sends.
struct ModemStepFacts {
    int step;
    int timeoutMs;
    const char *command; // empty: no AT line (step 3 sends the off-line frame)
};

enum ModemStepNo {
    msAutoAnswer = 0,
    msDial = 1,
    msAnswer = 2,
    msOffLine = 3,
    msHangUp = 4,
    msInit = 5,
    msFactory = 6,
    msInit2 = 7,
    msShowConfig = 8,
    msReset = 9,
};

inline constexpr std::array<ModemStepFacts, 10> ModemStepTable{{
    {0, 60000, "ATS0=1"},
    {1, 60000, "ATDT"}, // followed by the phone number
    {2, 60000, "ATA"},
    {3, 3000, ""},
    {4, 2000, "ATH0"},
    {5, 2000, "ATV1E1M1&S&C1\\N0"},
    {6, 3000, "AT&F"},
    {7, 5000, "ATV1E1M1&S&C1\\N0"},
    {8, 3000, "AT&V"},
    {9, 2000, "ATZ0"},
}};

// The step's facts; nullptr for a number outside the table.
const ModemStepFacts *ModemStepOf(int step);

// The pause before and after each AT line, and the sends of one step.
inline constexpr int ModemAtPauseMs = 1500;
inline constexpr int ModemStepSends = 5;
// A queue longer than this is emptied rather than grown.
inline constexpr int ModemStepsLimit = 20000;
// The modem's text line is cut after this many bytes.
inline constexpr int ModemLineLimit = 4093;

// Result words by index; when a line holds several, the highest index wins.
enum ModemResultWord {
    mrNone = -1,
    mrOk = 0,
    mrConnect = 1,
    mrRing = 2,
    mrNoCarrier = 3,
    mrError = 4,
    mrEscape = 5,
    mrNoDialtone = 6,
    mrBusy = 7,
    mrNoAnswer = 8,
    mrEscapeAt = 9,
    mrAlm = 10,
};

inline constexpr std::array<const char *, 11> ModemResultWords{
    "OK", "CONNECT", "RING", "NO CARRIER", "ERROR", "+++", "NO DIALTONE", "BUSY", "NO ANSWER", "++AT", "ALM",
};

// Index of the result word in one modem line (the highest that occurs), or
// mrNone.
int FindModemResult(QByteArrayView line);

// True when the number can go into an AT line as it stands: a CR, LF or any
// other control character would end the line early and let the rest reach
// the modem as a command of its own.
bool IsSafePhoneNumber(const QString &number);

// The AT line of a step, CR LF included; empty for step 3 and for numbers
// outside the table. The number is only used by the dial step.
QByteArray ModemAtLine(int step, const QString &phoneNumber = {});
