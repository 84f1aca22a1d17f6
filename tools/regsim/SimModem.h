#pragma once

// A Hayes modem in front of the simulated register, for the serial line.
// In command mode it answers CR-ended AT lines with CR LF result lines and
// ignores anything else (frame bytes); each dial is answered with the next
// of its dial answers. After "CONNECT" the bytes pass to the register and
// back. A pseudo-terminal has no DTR, so "ATH0" (also in data mode) ends
// the call. ring() simulates a call coming in: "RING", then "CONNECT".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace regsim {

class SimModem {
public:
    // Answers to the dials in turn; the last one repeats. An empty answer
    // (or "silent") is no answer at all. No answers: every dial connects.
    explicit SimModem(QStringList dialAnswers = {});

    // Parses the --modem list: answers separated by commas, each one of
    // "CONNECT", "CONNECT <speed>", "BUSY", "NO CARRIER", "NO ANSWER",
    // "ERROR", "silent"; case does not matter.
    static std::optional<QStringList> parseAnswers(const QString &text, QString *error);

    // Bytes from the program. Returns the bytes that reach the register;
    // *toProgram gets what the modem says.
    QByteArray feed(QByteArrayView bytes, QByteArray *toProgram);
    // An incoming call: the lines to send, and the modem is connected.
    QByteArray ring();

    bool online() const { return m_online; }
    bool autoAnswer() const { return m_autoAnswer; }
    int dials() const { return m_dials; }
    // The AT lines received, in order, without CR.
    QStringList commands() const { return m_commands; }

private:
    QByteArray command(const QByteArray &line);

    QStringList m_answers;
    bool m_online = false;
    bool m_autoAnswer = false;
    int m_dials = 0;
    QByteArray m_line;    // command mode: the line so far
    QByteArray m_tail;    // data mode: the last bytes, to see "ATH0" cut across reads
    QStringList m_commands;
};

} // namespace regsim
