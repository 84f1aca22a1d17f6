/*
 * Supplies form label texts and gives them keyboard mnemonics.
 */
#include "core/ui/FormTexts.h"

#include "core/Language.h"

QString AccountText(int id, const char *english)
{
    return LangText(id, english);
}

QString AccountFormMnemonic(const QString &text, QString *used)
{
    // Such a text keeps its own mnemonic, which is not added to used.
    if (text.contains(QLatin1Char('&')))
        return text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i).toLower();
        // With "c" already used, "Close" becomes "C&lose" and "l" is recorded.
        if (c.isLetterOrNumber() && !used->contains(c)) {
            used->append(c);
            return text.left(i) + QLatin1Char('&') + text.mid(i);
        }
    }
    return text;
}
