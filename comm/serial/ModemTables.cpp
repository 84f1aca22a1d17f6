/*
 * Looks up modem steps, builds their AT lines and recognises the modem's answers, working from the
 * constant tables in the header and keeping no state.
 */
#include "comm/serial/ModemTables.h"

const ModemStepFacts *ModemStepOf(int step)
{
    if (step < 0 || step >= int(ModemStepTable.size()))
        return nullptr;
    return &ModemStepTable[size_t(step)];
}

int FindModemResult(QByteArrayView line)
{
    // Searching downwards makes "+++AT" give 9 ("++AT") although "+++" (5) occurs in it too.
    for (int i = int(ModemResultWords.size()) - 1; i >= 0; --i)
        if (line.contains(QByteArrayView(ModemResultWords[size_t(i)])))
            return i;
    return mrNone;
}

bool IsSafePhoneNumber(const QString &number)
{
    for (const QChar c : number)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return false;
    return true;
}

QByteArray ModemAtLine(int step, const QString &phoneNumber)
{
    const ModemStepFacts *f = ModemStepOf(step);
    if (!f || !*f->command)
        return {};
    QByteArray line(f->command);
    // Number "123" gives "ATDT123" before CR LF.
    if (step == msDial)
        line += phoneNumber.toLatin1();
    return line + "\r\n";
}
