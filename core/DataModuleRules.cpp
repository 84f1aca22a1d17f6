// Table-level rules of the data module: field validators with their
// messages, entry and display conversions, and the row events of the PLU,
// department, group, register and user tables.
#include "core/DataModule.h"

#include "core/Language.h"
#include "core/Messages.h"
#include "core/ModelLimits.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int BarcodeLength = 13;
constexpr int ConvertedBarcodes = 10; // barcode1 .. barcode10 take the number conversion
// The extra barcode columns are reached by name, barcode1 to barcode100, so this bounds the loops
// that build those names.
constexpr int ExtraBarcodeFields = 100;

// A keyed text, or its default when the language file is missing.
QString keyText(const char *key, const QString &def)
{
    const QString t = LangKey(QString::fromLatin1(key), def);
    // An entry that exists but is empty also falls back to def, so the result is empty only when
    // def is empty too.
    return t.isEmpty() ? def : t;
}

QString numberedText(int id, const char *english)
{
    return LangText(id, english);
}

// "Can't be over " + number: the INI reader trims values, so the blank the
// default ends with may be gone.
QString withNumber(const QString &text, const QString &number)
{
    // "Can't be over" and "Can't be over " both give "Can't be over 9999999.99", with one blank.
    // An empty text gives the number alone, without a leading blank.
    if (text.isEmpty() || text.endsWith(QLatin1Char(' ')))
        return text + number;
    return text + QLatin1Char(' ') + number;
}

// Limits in messages always use '.' as the decimal separator, whatever the
// desktop's locale: the program's files and messages do not depend on it.
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Shows a refusal and leaves its text as the table's last error.
bool refuse(TdxMemData *table, const QString &text, bool errorCaption = false)
{
    // Without a table the message is still shown, but no last error is left behind.
    if (table)
        table->setError(text);
    CoreMessage(errorCaption ? MsgIcon::Error : MsgIcon::Information, errorCaption ? ErrorCaption() : InfoCaption(),
                text);
    // The result is false in every case, so a validator or entry handler can refuse and report in
    // one return statement.
    return false;
}

bool hasFraction(double value)
{
    // Fractions count from the third decimal: 1.5 becomes 1500, which leaves 500, so it has one.
    // 2.0004 rounds to 2000, leaves 0 and passes as whole. A negative value leaves a negative
    // remainder, which also counts.
    return std::llround(value * 1000.0) % 1000 != 0;
}

// Compared in whole cents / thousandths, so a limit typed exactly is never
// refused by a rounding error of the binary value.
bool above(double value, double limit, int decimals)
{
    // With a limit of 9999999.99 and two decimals, 9999999.994 rounds to 999999999 cents and is
    // not above it, while 9999999.996 rounds to 1000000000 and is.
    const double scale = std::pow(10.0, decimals);
    return std::llround(value * scale) > std::llround(limit * scale);
}

bool fieldBool(TdxMemData *t, const char *name)
{
    return t->fieldByName(QString::fromLatin1(name)).asBoolean();
}

double fieldFloat(TdxMemData *t, const char *name)
{
    return t->fieldByName(QString::fromLatin1(name)).asFloat();
}

QString overText(double limit, int decimals)
{
    return withNumber(keyText("L216", QStringLiteral("Can't be over ")), fixed(limit, decimals));
}

QString lessText(const QString &number)
{
    return withNumber(keyText("L218", QStringLiteral("Can't be less ")), number);
}

// The price checks shared by the PLU and group tables.
FieldValidateHandler priceRule(TDM &dm)
{
    // The handler holds a reference to dm and reads PriceLimit at each check, so a changed limit
    // applies without installing the rule again. A null price passes; otherwise the price must lie
    // between 0 and the limit, both ends included.
    return [&dm](TdxField &f) {
        if (f.isNull())
            return true;
        const double v = f.asFloat();
        if (above(v, dm.PriceLimit, 2))
            return refuse(f.table(), overText(dm.PriceLimit, 2));
        if (v < 0)
            return refuse(f.table(), lessText(QStringLiteral("0")));
        return true;
    };
}

// "1" or "0" for display and for files.
QString oneOrZero(const TdxField &f, bool)
{
    return f.asBoolean() ? QStringLiteral("1") : QStringLiteral("0");
}

// The memo of a barcode field: barcode11 .. barcode100 share barcode10's.
QString barcodeMemo(const TDM &dm, int fieldNo)
{
    if (fieldNo <= 0)
        return dm.pluMemo.Bcode;
    return dm.pluMemo.barcode[std::min(fieldNo, 10) - 1];
}

// fieldNo 0 is Bcode, 1 .. 100 the extra barcodes.
FieldValidateHandler barcodeRule(TDM &dm, int fieldNo)
{
    // fieldNo is copied because the caller's loop variable is gone by the time the handler runs,
    // while dm is held by reference and must outlive the handler.
    return [&dm, fieldNo](TdxField &f) {
        if (!CodeCheck)
            return true;
        const QString code = f.asString();
        // Any number of rows may have an empty code. The search below does not leave out the row
        // being edited, so it is this memo test that lets an unchanged code through.
        if (code.isEmpty() || code == barcodeMemo(dm, fieldNo))
            return true;
        const TdxMemData &plu = dm.dxMDPLU;
        if (plu.findStoredRecord(QStringLiteral("Bcode"), code) >= 0)
            return refuse(f.table(), keyText("L189", QStringLiteral("Packing...")), true);
        // The clamp keeps the names built below within barcode1 to barcode100, whatever count the
        // model allows. At 0 only Bcode is searched.
        const int extra = std::clamp(int(MaxExtraBarcodes), 0, ExtraBarcodeFields);
        for (int i = 1; i <= extra; ++i)
            if (plu.findStoredRecord(QStringLiteral("barcode%1").arg(i), code) >= 0)
                return refuse(f.table(), keyText("L189", QString()), true);
        return true;
    };
}

bool barcodeTooLong(TdxField &f, const QString &code)
{
    if (code.size() <= f.size())
        return false;
    refuse(f.table(), FormatText(LangText(91300, "The barcode %s is longer than %d digits."),
                                 {code, QString::number(f.size())}));
    // True here means "too long", the reverse of what refuse returns, so callers must stop and
    // return false themselves.
    return true;
}

// Bcode and barcode1 .. barcode10: a whole number kept as its decimal text.
bool barcodeNumberEntry(TdxField &f, const QString &text)
{
    // " 00123 " is stored as "123": blanks and leading zeros go before the length is checked, so
    // they don't count against the field size. Blank input clears the field instead of being
    // refused.
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return f.clear();
    bool ok = false;
    const qlonglong n = typed.toLongLong(&ok, 10);
    // Digits beyond the range of a 64-bit integer also fail the conversion, so they get this
    // message and not the one about length.
    if (!ok)
        return refuse(f.table(),
                      FormatText(LangText(91301, "'%s' is not a valid barcode: enter digits only (a whole number)."),
                                 {typed}));
    const QString code = QString::number(n);
    if (barcodeTooLong(f, code))
        return false;
    return f.setAsString(code);
}

// barcode11 .. barcode100: taken as typed, but never cut to the field.
bool barcodePlainEntry(TdxField &f, const QString &text)
{
    // There is no trimming or number conversion here, so "00123" keeps its zeros and counts as
    // five characters.
    if (barcodeTooLong(f, text))
        return false;
    return f.setAsString(text);
}

QString pluTableFullText()
{
    return FormatText(numberedText(23003, "The PLU table is full: at most %d PLUs."),
                      {QString::number(int(MaxPluCount))});
}

// Used both at installation and to restore the checks after a bulk load. Handlers are assigned,
// not added, so a repeated call just replaces them. A field that gets a validator here also needs
// an entry in detachPluFieldEvents, or it stays checked during loads.
void attachPluFieldEvents(TDM &dm)
{
    TdxMemData &t = dm.dxMDPLU;
    // Returns a reference to the table's own definition; a handler set on a copy would have no
    // effect on the table.
    const auto def = [&t](const QString &name) -> TdxFieldDef & { return t.fieldDef(t.fieldIndex(name)); };

    def(QStringLiteral("Price")).onValidate = priceRule(dm);

    // A null department passes; otherwise the number must be from 1 to MaxDepCount.
    def(QStringLiteral("DepId")).onValidate = [](TdxField &f) {
        if (f.isNull())
            return true;
        const int v = f.asInteger();
        if (v > MaxDepCount)
            return refuse(f.table(), keyText("L9", QStringLiteral("Can't be over 99")));
        if (v <= 0)
            return refuse(f.table(), lessText(QStringLiteral("1")));
        return true;
    };

    def(QStringLiteral("Stock")).onValidate = [&dm](TdxField &f) {
        const double v = f.asFloat();
        // WEIGHT is read from the same row, so code that fills both must set WEIGHT first: a stock
        // of 1.5 is refused while WEIGHT is off.
        if (hasFraction(v) && !fieldBool(f.table(), "WEIGHT"))
            return refuse(f.table(), keyText("L187", QStringLiteral("Weight should be selected!")));
        if (above(v, dm.StockLimit, 3))
            return refuse(f.table(), overText(dm.StockLimit, 3));
        return true;
    };

    def(QStringLiteral("WarnStocks")).onValidate = [](TdxField &f) {
        if (hasFraction(f.asFloat()) && !fieldBool(f.table(), "WEIGHT"))
            return refuse(f.table(), keyText("L187", QStringLiteral("Weight should be selected!")));
        return true;
    };

    TdxFieldDef &weight = def(QStringLiteral("WEIGHT"));
    weight.onValidate = [](TdxField &f) {
        TdxMemData *t = f.table();
        // The counterpart of the Stock, WarnStocks and Recycle checks, for when the flag changes
        // after them. It can't be turned off while either stock figure has a fraction, nor turned
        // on while Recycle is above 0.
        if (!f.asBoolean()) {
            if (hasFraction(fieldFloat(t, "Stock")))
                return refuse(t, keyText("L186", QStringLiteral("Stock is float!")));
            if (hasFraction(fieldFloat(t, "WarnStocks")))
                return refuse(t, keyText("L188", QStringLiteral("L188 is float!")));
        } else if (t->fieldByName(QStringLiteral("Recycle")).asInteger() > 0) {
            return refuse(t, keyText("L185", QStringLiteral("set error!")));
        }
        return true;
    };
    weight.onGetText = oneOrZero;
    weight.onSetText = [](TdxField &f, const QString &text) {
        const QString upper = text.toUpper();
        // Text that is neither a true/false word in any letter case nor starts with 0 or 1 is
        // refused, not quietly taken as false.
        if (upper != QLatin1String("FALSE") && upper != QLatin1String("TRUE") &&
            !(text.startsWith(QLatin1Char('0')) || text.startsWith(QLatin1Char('1'))))
            return refuse(f.table(), QStringLiteral("set error!"));
        return f.setAsBoolean(text == QLatin1String("1") || upper == QLatin1String("TRUE"));
    };

    def(QStringLiteral("Recycle")).onValidate = [](TdxField &f) {
        const int v = f.asInteger();
        // Built only when the check fails: a load validates every row.
        const auto message = [] { return keyText("L185", numberedText(23001, "The value must be between 0 and 100!")); };
        // Without WEIGHT, 0 and 100 are accepted, and -1 and 101 are refused.
        if (!fieldBool(f.table(), "WEIGHT")) {
            if (v > 100 || v < 0)
                return refuse(f.table(), message());
        } else if (v != 0) {
            refuse(f.table(), message()); // a warning only: the value stays
            // refuse has just set the last error; it is emptied again because the value is
            // accepted, and a caller reading the error would otherwise see a failure.
            f.table()->setError(QString());
        }
        return true;
    };

    def(QStringLiteral("Name")).onValidate = [&dm](TdxField &f) {
        if (!PluNameCheck)
            return true;
        QString name = f.asString().trimmed();
        if (name.isEmpty())
            return true;
        // Both sides are stripped and trimmed, and letter case is ignored, so "Milk" clashes with
        // " MILK ". Each check walks the whole table, a cost that grows with the number of rows.
        StripForbiddenNameChars(name);
        name = name.trimmed();
        const TdxMemData &plu = dm.dxMDPLU;
        const int nameField = plu.fieldIndex(QStringLiteral("Name"));
        const int self = plu.currentStoredPosition();
        for (int pos = 0; pos < plu.storedRecordCount(); ++pos) {
            // Skipping the row's own stored position lets an unchanged name pass, so this check
            // needs no memo.
            if (pos == self)
                continue;
            // This is a copy of the stored name, so stripping it leaves the table as it was.
            QString other = plu.storedValue(nameField, pos).toString();
            StripForbiddenNameChars(other);
            if (other.trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return refuse(f.table(), keyText("L8", QStringLiteral("Plu Name not unique")), true);
        }
        return true;
    };

    // Only these eleven barcode validators are attached and detached with the rest. Those of
    // barcode11 to barcode100 are set once in installPluRules and stay on, so during a bulk load
    // only CodeCheck can silence them.
    def(QStringLiteral("Bcode")).onValidate = barcodeRule(dm, 0);
    for (int i = 1; i <= ConvertedBarcodes; ++i)
        def(QStringLiteral("barcode%1").arg(i)).onValidate = barcodeRule(dm, i);
}

void detachPluFieldEvents(TDM &dm)
{
    TdxMemData &t = dm.dxMDPLU;
    const auto def = [&t](const QString &name) -> TdxFieldDef & { return t.fieldDef(t.fieldIndex(name)); };
    for (const char *name : {"Bcode", "DepId", "Name", "Price", "WEIGHT", "Stock", "WarnStocks", "Recycle"})
        def(QString::fromLatin1(name)).onValidate = nullptr;
    for (int i = 1; i <= ConvertedBarcodes; ++i)
        def(QStringLiteral("barcode%1").arg(i)).onValidate = nullptr;
    // WEIGHT loses its text conversions as well as its validator, unlike Name and the barcodes,
    // whose entry conversions stay.
    TdxFieldDef &weight = def(QStringLiteral("WEIGHT"));
    weight.onGetText = nullptr;
    weight.onSetText = nullptr;
}

void installPluRules(TDM &dm)
{
    TdxMemData &t = dm.dxMDPLU;
    attachPluFieldEvents(dm);

    // Conversions that stay during bulk loads.
    t.fieldDef(t.fieldIndex(QStringLiteral("Name"))).onSetText = [](TdxField &f, const QString &text) {
        // The switch is read at each entry, so turning it on or off takes effect at once.
        return f.setAsString(PluNameFilter ? FilterPluName(text) : text);
    };
    t.fieldDef(t.fieldIndex(QStringLiteral("Bcode"))).onSetText = barcodeNumberEntry;
    for (int i = 1; i <= ExtraBarcodeFields; ++i) {
        TdxFieldDef &d = t.fieldDef(t.fieldIndex(QStringLiteral("barcode%1").arg(i)));
        d.onSetText =
            i <= ConvertedBarcodes ? FieldSetTextHandler(barcodeNumberEntry) : FieldSetTextHandler(barcodePlainEntry);
        if (i > ConvertedBarcodes)
            d.onValidate = barcodeRule(dm, i);
    }

    // A new PLU never takes a number already in the table, and the table
    // never grows past the machine's PLU count (below it a free number
    // always exists).
    t.beforeInsert = [](TdxMemData &table) {
        if (table.storedRecordCount() >= MaxPluCount)
            return refuse(&table, pluTableFullText());
        return true;
    };
    t.onNewRecord = [&dm](TdxMemData &table) {
        const int no = dm.NextPluNo();
        // NextPluNo gives 0 when it finds no free number. The new row is then dropped, and the
        // early return keeps 0 from being written as a PluNo.
        if (no == 0) {
            refuse(&table, pluTableFullText());
            table.cancel();
            return;
        }
        table.fieldByName(QStringLiteral("PluNo")).setAsInteger(no);
    };
    // Were the old memo kept, a barcode of the previously edited PLU would look unchanged to
    // barcodeRule and get into the new row as a duplicate.
    t.afterInsert = [&dm](TdxMemData &) {
        // A new row has no values of its own to compare against.
        dm.pluMemo = TDM::PluMemo{};
        PluNameFilter = true;
    };
    // Runs before the user changes anything, so the memo holds the values the row had when editing
    // began.
    t.afterEdit = [&dm](TdxMemData &table) {
        TDM::PluMemo &m = dm.pluMemo;
        m.Bcode = table.fieldByName(QStringLiteral("Bcode")).asString();
        m.Name = table.fieldByName(QStringLiteral("Name")).asString();
        m.Recycle = table.fieldByName(QStringLiteral("Recycle")).asInteger();
        for (int i = 0; i < ConvertedBarcodes; ++i)
            m.barcode[i] = table.fieldByName(QStringLiteral("barcode%1").arg(i + 1)).asString();
        // These switches are process-wide and outlast this edit: none of the rules here turns them
        // off again.
        PluNameCheck = true;
        PluNameFilter = true;
        CodeCheck = true;
    };
}

void installDepRules(TDM &dm)
{
    TdxMemData &t = dm.dxMDDep;
    t.afterEdit = [&dm](TdxMemData &table) {
        dm.depNameMemo = table.fieldByName(QStringLiteral("Name")).asString();
        CodeCheck = true;
    };
    // An insert must not inherit the name of the department edited last, or a duplicate of it
    // would pass the check below.
    t.afterInsert = [&dm](TdxMemData &) { dm.depNameMemo.clear(); };
    t.fieldDef(t.fieldIndex(QStringLiteral("Name"))).onValidate = [&dm](TdxField &f) {
        if (!CodeCheck)
            return true;
        const QString name = f.asString();
        // The search would find this department's own stored row, so the name it had when editing
        // began is let through first, even when typed back after a change.
        if (name.isEmpty() || name == dm.depNameMemo)
            return true;
        if (dm.dxMDDep.findStoredRecord(QStringLiteral("Name"), name) >= 0)
            return refuse(f.table(), numberedText(23011, "This department name already exists."), true);
        return true;
    };
    // Unlike WEIGHT, nothing is refused here: " true " and "1" give true, and any other text,
    // empty included, gives false.
    const auto flagEntry = [](TdxField &f, const QString &text) {
        const QString v = text.trimmed();
        return f.setAsBoolean(v == QLatin1String("1") || v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
    };
    for (const char *name : {"Flag", "Flag1"}) {
        TdxFieldDef &d = t.fieldDef(t.fieldIndex(QString::fromLatin1(name)));
        d.onGetText = oneOrZero;
        d.onSetText = flagEntry;
    }
}

void installRegisterRules(TDM &dm)
{
    TdxMemData &t = dm.dxMDIpSet;
    t.afterEdit = [&dm](TdxMemData &table) {
        dm.ecrNameMemo = table.fieldByName(QStringLiteral("QELMNAME")).asString();
    };
    // These checks compare several columns of the row, so they wait until it is posted instead of
    // running field by field. The first failure stops the post.
    t.beforePost = [&dm](TdxMemData &table) {
        const auto empty = [&table](const char *name) {
            return table.fieldByName(QString::fromLatin1(name)).asString().trimmed().isEmpty();
        };
        // " udp " counts as UDP. Any type other than USB, UDP or TCP, an empty one included, is
        // treated as serial and needs a port name and a baud rate.
        const QString type = table.fieldByName(QStringLiteral("TRANSTYPE")).asString().trimmed().toUpper();
        // A USB register is reached through the HID device list: it needs
        // neither an address nor a serial port.
        if (type == QLatin1String("USB")) {
        } else if (type != QLatin1String("UDP") && type != QLatin1String("TCP")) {
            if (empty("COMMNAME") || empty("BAUDRATE"))
                return refuse(&table, keyText("L669", QStringLiteral("COM NAME OR BaudRate is empty.")));
        } else if (empty("IP") || empty("PORT")) {
            return refuse(&table, keyText("L668", QStringLiteral("IP OR PORT is empty.")));
        }
        const QString name = table.fieldByName(QStringLiteral("QELMNAME")).asString();
        // The number goes into the modem's dial line as it stands: a line
        // break in it would end that line and send the rest as a command.
        const QString phone = table.fieldByName(QStringLiteral("PHONENO")).asString();
        // Besides CR and LF this catches tab, U+0085, U+2028 and U+2029. An empty number passes.
        if (std::any_of(phone.begin(), phone.end(), [](QChar c) {
                return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control ||
                       c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
            }))
            return refuse(&table,
                          FormatText(LangText(91845, "The phone number of register %s holds a line break or another "
                                                     "control character. Enter the number on one line."),
                                     {name.trimmed()}));
        // A register whose name did not change can be saved without the search, even if another
        // row already shares that name. The state is tested because the memo is not cleared on
        // insert and may still hold the name from an earlier edit.
        if (table.state() == DataSetState::Edit && name == dm.ecrNameMemo)
            return true;
        const int nameField = table.fieldIndex(QStringLiteral("QELMNAME"));
        const int self = table.currentStoredPosition();
        // The comparison is exact, so "Till 1" and "till 1" count as different names.
        for (int pos = 0; pos < table.storedRecordCount(); ++pos)
            if (pos != self && table.storedValue(nameField, pos).toString() == name)
                return refuse(&table, keyText("L673", QStringLiteral("ECR Name not Unique")), true);
        return true;
    };
    t.fieldDef(t.fieldIndex(QStringLiteral("ISDEBUG"))).onGetText = [](const TdxField &f, bool displayText) {
        // Callers that don't want display text get the stored value, so the translated Yes or No
        // stays out of it.
        if (!displayText)
            return f.asString();
        return f.asBoolean() ? LangCaption(14141, QStringLiteral("Yes")) : LangCaption(14140, QStringLiteral("No"));
    };
}

void installUserRules(TDM &dm)
{
    // The user form shows the current row's name; no password is kept.
    const auto current = [&dm](TdxMemData &table) {
        // After the last user is deleted there is no row to read, so the name is emptied instead
        // of keeping that of the deleted user.
        dm.currentUserRowName =
            table.isEmpty() ? QString() : table.fieldByName(QStringLiteral("C_USERNAME")).asString();
    };
    dm.dxMDUser.afterScroll = current;
    dm.dxMDUser.afterDelete = current;
}

} // namespace

// The handlers keep references to dm, so it must stay at the same address for as long as its
// tables are used.
void InstallTableRules(TDM &dm)
{
    installPluRules(dm);
    installDepRules(dm);
    dm.dxMdGroup.fieldDef(dm.dxMdGroup.fieldIndex(QStringLiteral("Price"))).onValidate = priceRule(dm);
    installRegisterRules(dm);
    installUserRules(dm);
}

void DisablePluFieldEvents(TDM &dm)
{
    detachPluFieldEvents(dm);
}

// This only puts the handlers back: rows loaded while they were off are not checked afterwards.
void EnablePluFieldEvents(TDM &dm)
{
    attachPluFieldEvents(dm);
}
