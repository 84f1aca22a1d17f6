/*
 * Plays a dial-up modem as a small state machine with two modes, switched by m_online. In command
 * mode feed() collects characters in m_line and hands each finished AT line to command(), whose
 * dial answer may open the connection. In data mode feed() returns the bytes for the register
 * while it watches for a hang-up line, which puts it back into command mode. One read may cross
 * both switches, so feed() calls itself on the remaining bytes.
 */
#include "SimModem.h"

#include <algorithm>

namespace regsim {

namespace {

QByteArray Line(const QByteArray &word)
{
    return "\r\n" + word + "\r\n";
}

} // namespace

SimModem::SimModem(QStringList dialAnswers) : m_answers(std::move(dialAnswers)) {}

// "connect 9600, silent" becomes "CONNECT 9600" and an empty string, which command() treats as a
// dial without an answer. A speed must be a number above zero. One bad part refuses the whole
// list, and so does an empty text, since it splits into one empty part.
std::optional<QStringList> SimModem::parseAnswers(const QString &text, QString *error)
{
    QStringList out;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString a = part.trimmed().toUpper();
        const bool connect = a == QLatin1String("CONNECT") ||
                             (a.startsWith(QLatin1String("CONNECT ")) && a.mid(8).toInt() > 0);
        if (a == QLatin1String("SILENT")) {
            out << QString();
        } else if (connect || a == QLatin1String("BUSY") || a == QLatin1String("NO CARRIER") ||
                   a == QLatin1String("NO ANSWER") || a == QLatin1String("ERROR")) {
            out << a;
        } else {
            if (error)
                *error = QStringLiteral("bad modem answer \"%1\"").arg(part.trimmed());
            return std::nullopt;
        }
    }
    return out;
}

// Goes online whatever m_autoAnswer says; a caller that cares has to ask autoAnswer() first. Both
// partial buffers are emptied so that nothing from before the call is joined to its data.
QByteArray SimModem::ring()
{
    m_online = true;
    m_line.clear();
    m_tail.clear();
    return Line("RING") + Line("CONNECT 9600");
}

QByteArray SimModem::feed(QByteArrayView bytes, QByteArray *toProgram)
{
    QByteArray pass;
    if (m_online) {
        // Data mode: everything goes through, except the hang-up line.
        const qsizetype tailSize = m_tail.size();
        // The tail was already passed on by an earlier call; it is put in front just for the
        // search, and positions in seen are tailSize ahead of those in bytes.
        const QByteArray seen = m_tail + bytes.toByteArray();
        qsizetype at = -1;
        qsizetype len = 0;
        for (const QByteArray &hangUp : {QByteArray("ATH0\r"), QByteArray("ATH\r")}) {
            at = seen.indexOf(hangUp);
            if (at >= 0) {
                len = hangUp.size();
                break;
            }
        }
        if (at < 0) {
            // Four bytes are one less than the longest hang-up line, enough to complete one cut at
            // any point.
            m_tail = seen.right(4);
            return bytes.toByteArray();
        }
        m_online = false;
        m_tail.clear();
        m_commands << QString::fromLatin1(seen.mid(at, len - 1));
        if (toProgram)
            *toProgram += Line("OK");
        // What came before the line still reaches the register; what follows is heard as commands.
        pass = bytes.first(std::clamp<qsizetype>(at - tailSize, 0, bytes.size())).toByteArray();
        // With the tail "xATH" and the new bytes "0\rAB", at is 1 and len is 5, so rest is 2 and
        // "AB" goes on to command mode. No byte passes to the register, because at lies before the
        // new bytes and the clamp gives 0.
        const qsizetype rest = std::clamp<qsizetype>(at + len - tailSize, 0, bytes.size());
        return pass + feed(bytes.sliced(rest), toProgram);
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n')
            continue;
        if (c != '\r') {
            // The limit keeps a stream without CR from growing the buffer; characters beyond it
            // are dropped until the next CR.
            if (m_line.size() < 256)
                m_line += c;
            continue;
        }
        // Anything before "AT" on the line (frame bytes) is not heard.
        const qsizetype at = m_line.toUpper().indexOf("AT");
        const QByteArray line = at < 0 ? QByteArray() : m_line.mid(at);
        m_line.clear();
        if (line.isEmpty())
            continue;
        const QByteArray answer = command(line);
        if (toProgram)
            *toProgram += answer;
        if (m_online) {
            // Connected: the rest of this read, after the dial line's LF, is data.
            qsizetype next = i + 1;
            if (next < bytes.size() && bytes[next] == '\n')
                ++next;
            if (next < bytes.size())
                pass += feed(bytes.sliced(next), toProgram);
            return pass;
        }
    }
    return pass;
}

QByteArray SimModem::command(const QByteArray &line)
{
    m_commands << QString::fromLatin1(line);
    const QByteArray cmd = line.toUpper();
    if (cmd.startsWith("ATD")) {
        QString answer = QStringLiteral("CONNECT 9600");
        // With the answers BUSY and CONNECT, the first dial gets BUSY, and the second and all
        // later ones get CONNECT.
        if (!m_answers.isEmpty())
            answer = m_answers.value(std::min<qsizetype>(m_dials, m_answers.size() - 1));
        ++m_dials;
        // A silent dial still counts in m_dials and leaves the modem in command mode.
        if (answer.isEmpty())
            return {};
        if (answer == QLatin1String("CONNECT"))
            answer = QStringLiteral("CONNECT 9600");
        m_online = answer.startsWith(QLatin1String("CONNECT"));
        m_tail.clear();
        return Line(answer.toLatin1());
    }
    if (cmd.startsWith("ATH"))
        m_online = false;
    else if (cmd.startsWith("ATS0=")) {
        m_autoAnswer = cmd.mid(5).toInt() > 0;
    }
    // Lines with other AT commands are accepted without effect.
    return Line("OK");
}

} // namespace regsim
