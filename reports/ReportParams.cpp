/*
 * Builds the parameter bytes of a report request, writes them to the report's file and keeps the
 * last set in global variables. A command is first mapped to a variant, which decides both the
 * byte layout and its length. BuildReportParams checks the input and encodes it; WriteReportParam
 * saves the result and only then updates the globals. ReadReportParamFile gets the bytes back from
 * the start of the file by the variant's length. The globals have no lock here.
 */
#include "reports/ReportParams.h"

#include "core/Language.h"
#include "core/ReceivedFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

std::array<unsigned char, ReportParamsSize> ReportParams{};
qint32 ReportParamsLen = 0;

void StoreReportParams(const QByteArray &bytes)
{
    // Clearing first keeps the end of a longer earlier set from staying behind a shorter new one.
    // Input beyond ReportParamsSize is cut, and the stored length is that of the cut set.
    ReportParams.fill(0);
    const int n = int(std::min<qsizetype>(bytes.size(), ReportParamsSize));
    std::copy_n(reinterpret_cast<const unsigned char *>(bytes.constData()), n, ReportParams.begin());
    ReportParamsLen = n;
}

void ClearReportParamsLen()
{
    // Only the length is reset. The array keeps its old content, but ReportParamsBytes returns
    // nothing from it.
    ReportParamsLen = 0;
}

QByteArray ReportParamsBytes()
{
    // The length is a global that can change apart from the array, so it is clamped before it
    // decides how much is copied.
    const int n = std::clamp<qint32>(ReportParamsLen, 0, ReportParamsSize);
    return QByteArray(reinterpret_cast<const char *>(ReportParams.data()), n);
}

// dateQuery matters only for the group record and fiscal periodical commands; the others ignore
// it. A command not listed gives None, which means no parameter bytes.
ReportParamVariant ReportParamVariantFor(TCmdType cmd, bool dateQuery)
{
    switch (cmd) {
    case ctUpXPluRpt:
    case ctUpSalePluReport:
    case ctUpSaleAllPluReport:
    case ctUpDepartRep:
    case ctUpRecycleRep:
        return ReportParamVariant::Mode;
    case ctUpPluForTaxReport:
        return ReportParamVariant::TaxRange;
    case ctUpPluListInGroup:
        return ReportParamVariant::GroupRange;
    case ctUpCashierReport:
        return ReportParamVariant::Cashier;
    case ctUpFiscalMonthReportSummary:
    case ctUpFiscalMonthReportDetail:
        return ReportParamVariant::FiscalMonth;
    case ctUpGroupRecordsSummary:
    case ctUpGroupRecordsDetail:
        return dateQuery ? ReportParamVariant::GroupRecordDate : ReportParamVariant::GroupRecordNumber;
    case ctUpFiscalPeriodicalReportSummary:
    case ctUpFiscalPeriodicalReportDetail:
        return dateQuery ? ReportParamVariant::FiscalPeriodDate : ReportParamVariant::FiscalPeriodNumber;
    case ctUpFiscalDailyReport:
        return ReportParamVariant::FiscalDaily;
    default:
        return ReportParamVariant::None;
    }
}

// These lengths must match what BuildReportParams appends, or ReadReportParamFile returns too few
// or too many bytes. FiscalPeriodDate, for example, is 1 selector byte plus two dates of 3 bytes,
// 7 in all; GroupRecordDate has a mode byte more, 8.
int ReportParamsLength(ReportParamVariant variant)
{
    switch (variant) {
    case ReportParamVariant::None:
        return 0;
    case ReportParamVariant::Mode:
        return 1;
    case ReportParamVariant::TaxRange:
    case ReportParamVariant::GroupRange:
    case ReportParamVariant::Cashier:
        return 2;
    case ReportParamVariant::FiscalMonth:
        return 3;
    case ReportParamVariant::GroupRecordNumber:
        return 4;
    case ReportParamVariant::FiscalPeriodNumber:
        return 5;
    case ReportParamVariant::FiscalPeriodDate:
        return 7;
    case ReportParamVariant::GroupRecordDate:
    case ReportParamVariant::FiscalDaily:
        return 8;
    }
    return 0;
}

// Covers only input that was left out, a blank month or no clerk. Wrong values are found later,
// while BuildReportParams encodes them. message may be null.
bool CheckReportParams(ReportParamVariant variant, const ReportParamValues &values, QString *message)
{
    QString text;
    if (variant == ReportParamVariant::FiscalMonth && values.month.trimmed().isEmpty())
        text = LangKey(QStringLiteral("L138"), QStringLiteral("Enter date, eg:201501"));
    else if (variant == ReportParamVariant::Cashier && values.clerk.isEmpty())
        text = LangKey(QStringLiteral("L139"), QStringLiteral("Select clerk, please!"));
    else
        return true;
    if (message)
        *message = text;
    return false;
}

std::optional<unsigned char> BcdPair(QStringView chars)
{
    // One or two characters are taken, each as four bits: "15" gives 0x15, which is 21, and "5"
    // gives 0x05. Hexadecimal letters pass too, so "1F" gives 0x1F and no error.
    if (chars.isEmpty() || chars.size() > 2)
        return std::nullopt;
    int value = 0;
    for (const QChar c : chars) {
        const char16_t u = c.unicode();
        int d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else
            return std::nullopt;
        value = value * 16 + d;
    }
    return static_cast<unsigned char>(value);
}

namespace {

bool fail(QString *error, const QString &text)
{
    // The result is false in every case, so a caller can set the text and report failure in one
    // statement.
    if (error)
        *error = text;
    return false;
}

bool validMode(int mode)
{
    return mode == 0 || mode == 1;
}

// Characters 1-2, 3-4 and 5-6 of a date or month text as three BCD pairs.
bool appendDatePairs(QByteArray &out, const QString &text, QString *error)
{
    // Five characters are the fewest that leave one for the third pair: "20151" gives 0x20 0x15
    // 0x01. Characters after the sixth are ignored.
    if (text.size() <= 4)
        return fail(error, FormatText(LangText(91357, "Date text \"%s\" is too short."), {text}));
    for (int i = 0; i < 6; i += 2) {
        const auto b = BcdPair(QStringView(text).mid(i, 2));
        if (!b)
            return fail(error, FormatText(LangText(91358, "Date text \"%s\" is not a date."), {text}));
        out.append(char(*b));
    }
    return true;
}

// A number written with `digits` digits, leading zeros included, as BCD pairs.
bool appendNumberPairs(QByteArray &out, int value, int digits, int max, QString *error)
{
    // The range check also protects the dereference below. With max 99 for 2 digits and 9999 for
    // 4, the padded text has exactly that many decimal digits, so BcdPair always finds a value.
    // For 4 digits, 123 becomes "0123" and then 0x01 0x23.
    if (value < 1 || value > max)
        return fail(error, FormatText(LangText(93342, "Number %s is outside 1 to %s."),
                                      {QString::number(value), QString::number(max)}));
    const QString text = QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
    for (int i = 0; i < digits; i += 2)
        out.append(char(*BcdPair(QStringView(text).mid(i, 2))));
    return true;
}

bool isTaxLetter(const QString &s)
{
    return s.size() == 1 && s.at(0) >= QLatin1Char('A') && s.at(0) <= QLatin1Char('G');
}

} // namespace

std::optional<QByteArray> BuildReportParams(ReportParamVariant variant, const ReportParamValues &v,
                                            const QDateTime &now, QString *error)
{
    // Cleared first, so that a text found there afterwards comes from this call.
    if (error)
        error->clear();
    if (!CheckReportParams(variant, v, error))
        return std::nullopt;

    QByteArray out;
    const auto modeByte = [&]() {
        if (!validMode(v.mode))
            return fail(error, FormatText(LangText(93341, "Mode %s is neither X nor Z."), {QString::number(v.mode)}));
        out.append(char(v.mode));
        return true;
    };

    bool ok = true;
    switch (variant) {
    case ReportParamVariant::None:
        break;
    case ReportParamVariant::Mode:
        ok = modeByte();
        break;
    case ReportParamVariant::TaxRange:
        if (!isTaxLetter(v.taxFrom) || !isTaxLetter(v.taxTo)) {
            ok = fail(error, LangText(91359, "Tax letters not chosen."));
            break;
        }
        // The letters go out as their character codes, not as BCD pairs.
        out.append(char(v.taxFrom.at(0).unicode()));
        out.append(char(v.taxTo.at(0).unicode()));
        break;
    case ReportParamVariant::GroupRange:
        // The order of the && operands is the order of the bytes. The first failure stops the
        // chain, so its error text is not overwritten.
        ok = appendNumberPairs(out, v.from, 2, 99, error) && appendNumberPairs(out, v.to, 2, 99, error);
        break;
    case ReportParamVariant::Cashier: {
        bool isNumber = false;
        int clerk = v.clerk.toInt(&isNumber);
        // A clerk text that is not a number counts as clerk 1. The clerk goes out as a character,
        // so 3 is sent as 0x33, while the mode after it is a plain 0 or 1.
        if (!isNumber)
            clerk = 1;
        out.append(QString::number(clerk).at(0).toLatin1());
        ok = modeByte();
        break;
    }
    case ReportParamVariant::FiscalMonth:
        ok = appendDatePairs(out, v.month.trimmed(), error);
        break;
    case ReportParamVariant::GroupRecordNumber:
        // The first byte tells the two kinds of range apart, 0 for numbers and 1 for dates. Group
        // records have the mode byte next; the fiscal period variants go straight on to the range.
        out.append(char(0));
        ok = modeByte() && appendNumberPairs(out, v.from, 2, 99, error) && appendNumberPairs(out, v.to, 2, 99, error);
        break;
    case ReportParamVariant::GroupRecordDate:
        out.append(char(1));
        ok = modeByte() && appendDatePairs(out, v.dateFrom, error) && appendDatePairs(out, v.dateTo, error);
        break;
    case ReportParamVariant::FiscalPeriodNumber:
        out.append(char(0));
        ok = appendNumberPairs(out, v.from, 4, 9999, error) && appendNumberPairs(out, v.to, 4, 9999, error);
        break;
    case ReportParamVariant::FiscalPeriodDate:
        out.append(char(1));
        ok = appendDatePairs(out, v.dateFrom, error) && appendDatePairs(out, v.dateTo, error);
        break;
    case ReportParamVariant::FiscalDaily: {
        // X mode, no one-hour print permission, then the moment of queuing.
        out.append(char(0));
        out.append(char(0));
        // An invalid time would format to an empty text, and BcdPair would have no value to
        // dereference below.
        if (!now.isValid()) {
            ok = fail(error, LangText(91360, "No valid time for the report."));
            break;
        }
        // Always 12 digits, hence six bytes: 14:07:09 ends the set with 0x14 0x07 0x09.
        const QString stamp = now.toLocalTime().toString(QStringLiteral("yyMMddHHmmss"));
        for (int i = 0; i < 12; i += 2)
            out.append(char(*BcdPair(QStringView(stamp).mid(i, 2))));
        break;
    }
    }
    // After a failure out may hold the bytes of the steps that succeeded, so it is dropped as a
    // whole.
    if (!ok)
        return std::nullopt;
    return out;
}

// A trial run: the parameters are built and thrown away, and an empty result means the request can
// go ahead. Missing input returns its own message unchanged; any other reason gets the note that
// nothing was requested.
QString ReportRequestRefusal(ReportParamVariant variant, const ReportParamValues &values, const QDateTime &now)
{
    QString message;
    if (!CheckReportParams(variant, values, &message))
        return message;
    QString why;
    if (BuildReportParams(variant, values, now, &why))
        return {};
    return FormatText(LangText(93340, "%s\nNothing was requested."), {why});
}

bool WriteReportParam(const QString &file, ReportParamVariant variant, const ReportParamValues &values,
                      const QDateTime &now, QByteArray *written, QString *error)
{
    if (error)
        error->clear();
    // Into the file's part, as every writer of a received file: the name is
    // the report's once the report came whole.
    ReceivedFile f;
    if (!f.open(file, 0))
        return fail(error, f.reason());
    // Building comes after the file is opened, so bad values are found with the file already open.
    const auto bytes = BuildReportParams(variant, values, now, error);
    if (!bytes)
        return false;
    if (!f.write(*bytes) || !f.close())
        return fail(error, f.reason());
    // Reached only after both write and close succeeded. On any earlier return the globals and
    // written keep their former values.
    StoreReportParams(*bytes);
    if (written)
        *written = *bytes;
    return true;
}

QByteArray ReadReportParamFile(const QString &file, ReportParamVariant variant)
{
    const int len = std::min(ReportParamsLength(variant), ReportParamsSize);
    if (len <= 0)
        return {};
    // Before its task ran the file is only its part.
    QFile f(QFileInfo::exists(file) ? file : ReceivedFiles::partOf(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Reads at most len bytes, since report data can follow the parameters. A shorter file gives a
    // shorter result, so callers cannot count on the full length.
    return f.read(len);
}
