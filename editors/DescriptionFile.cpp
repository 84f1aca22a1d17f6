/*
 * Turns rows of description texts into 40-byte records and back for two editors, which differ in
 * the DescriptionTraits passed in. Building writes one record per text that is not blank, so one
 * number may take several records in a row. Reading goes in two steps: CollectUploadedDescriptions
 * gathers the texts by number, then UploadedDescriptionRows cuts them down to the rows to show.
 */
#include "editors/DescriptionFile.h"

#include "core/FieldCodec.h"
#include "reports/RecordDecoders.h"

#include <optional>

const DescriptionTraits &PluDescriptionTraits()
{
    // The values fill the struct by position, so their order must follow the fields of
    // DescriptionTraits; a swapped pair of strings would still compile.
    static const DescriptionTraits t{true,
                                     "frmPluDescription",
                                     "dxPluDescription",
                                     "PluNo",
                                     "PluDescription.txt",
                                     "L222",
                                     "PluNo",
                                     ctDnPluDescription,
                                     ctUpPluDescription,
                                     "dnPluDescription",
                                     "upPluDescription"};
    return t;
}

const DescriptionTraits &GeneralDescriptionTraits()
{
    static const DescriptionTraits t{false,
                                     "frmGerNaralDescription",
                                     "dxGeneralDes",
                                     "DesID",
                                     "GeneralDescription.txt",
                                     "L228",
                                     "DesID",
                                     ctDnGeneralDescription,
                                     ctUpGeneralDescription,
                                     "dnGeneralDescription",
                                     "upGeneralDescription"};
    return t;
}

// For general descriptions `from` and `to` have no effect and all rows are sent.
QByteArray BuildDescriptionRecords(const DescriptionTraits &traits, const QList<DescriptionRow> &rows, int from,
                                   int to)
{
    QByteArray out;
    for (const DescriptionRow &row : rows) {
        if (traits.plu && row.number < from)
            continue;
        if (traits.plu && row.number > to)
            break;
        // Filled once per row: a shorter text leaves the tail of a longer
        // one before it after its NUL, as the register has always had it.
        QByteArray record(DescriptionRecordSize, char(0xFF));
        for (const QString &text : row.texts) {
            // Blank texts are skipped without a placeholder, so a text's position in the row is
            // lost: texts 1 and 3 come back as the first and second.
            if (text.trimmed().isEmpty())
                continue;
            EncodeField(3, text, record, 0, DescriptionTextWidth);
            if (traits.plu) {
                // The number goes low byte first: 300 is 0x012C and gives 2C 01.
                record[34] = char(row.number & 0xFF);
                record[35] = char((row.number >> 8) & 0xFF);
            } else {
                // General descriptions carry their number at 36 instead, with 34 and 35 zero.
                record[34] = 0;
                record[35] = 0;
                record[36] = char(row.number & 0xFF);
                record[37] = 0;
            }
            out += record;
        }
    }
    return out;
}

QMap<int, QStringList> CollectUploadedDescriptions(const DescriptionTraits &traits, const QByteArray &bytes)
{
    constexpr int Block = 6 * DescriptionRecordSize;
    QMap<int, QStringList> texts;
    const int last = traits.plu ? MaxDescribedPlu : GeneralDescriptionCount;
    for (qsizetype at = 0; at < bytes.size(); at += Block) {
        QByteArray block = bytes.mid(at, Block);
        // The last block is filled up with zeros, so the decoders see six full records: a file of
        // 100 bytes becomes one block of 240.
        block.append(QByteArray(Block - block.size(), '\0'));
        const RecordBytes span(block.constData(), size_t(block.size()));
        for (int offset = 0; offset < Block; offset += DescriptionRecordSize) {
            int number = 0;
            QString text;
            if (traits.plu) {
                const std::optional<TPluDescription> d = DecodePluDescription(span, offset);
                if (!d)
                    continue;
                // Ends the whole read, not just this block; what was collected so far is the
                // result.
                if (d->number == 0xFFFF)
                    return texts;
                number = d->number;
                text = d->text;
            } else {
                const std::optional<TGeneralDescription> d = DecodeGeneralDescription(span, offset);
                if (!d)
                    continue;
                number = d->number;
                text = d->text;
            }
            // Number 0 is dropped here too. Texts of the same number are appended in file order,
            // which keeps the lines in sequence.
            if (number >= 1 && number <= last)
                texts[number].append(text);
        }
    }
    return texts;
}

// QMap iterates in ascending key order, so the rows come out sorted and the loop may stop at the
// first number above `to`.
QList<DescriptionRow> UploadedDescriptionRows(const DescriptionTraits &traits, const QMap<int, QStringList> &texts,
                                              int from, int to)
{
    QList<DescriptionRow> rows;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (traits.plu && it.key() < from)
            continue;
        if (traits.plu && it.key() > to)
            break;
        // Keeps the first five texts; mid copes with shorter lists, so a row may hold fewer.
        rows.append({it.key(), it.value().mid(0, DescriptionsPerRow)});
    }
    return rows;
}
