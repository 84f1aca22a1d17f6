// The table's tab-separated text file: a header line of field names, then
// one line per record; Windows-1250, CR LF.
#include "core/table/Cp1250.h"
#include "core/table/SystemText.h"
#include "core/table/TdxMemData.h"
#include "core/table/TdxValueText.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>

namespace {

// A tab or a line break inside a value would split the record: each becomes
// one blank.
void appendClean(std::string &out, const char *p, std::size_t n)
{
    const std::size_t start = out.size();
    out.append(p, n);
    for (std::size_t i = start; i < out.size(); ++i)
        if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n')
            out[i] = ' ';
}

} // namespace

// The file's bytes, valid while the file object lives. A mapped file is read
// straight from the page cache: a copy into fresh memory costs more than the
// parsing itself. Our own saves replace files by renaming, so a mapped file
// does not change under the reader.
bool TdxMemData::readFileData(QFile &f, QByteArray &data, QString *error)
{
    const QString fileName = f.fileName();
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, TableText(93307, "Cannot open file \"%1\": %2").arg(fileName, SystemReasonText(f.errorString())));
    const qint64 size = f.size();
    if (size > 0) {
        if (uchar *p = f.map(0, size)) {
            data = QByteArray::fromRawData(reinterpret_cast<const char *>(p), qsizetype(size));
            return true;
        }
    }
    data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return fail(error, TableText(93308, "Cannot read file \"%1\": %2").arg(fileName, SystemReasonText(f.errorString())));
    return true;
}

void TdxMemData::appendEditText(std::string &out, int f, int pos) const
{
    const TdxFieldDef &d = m_defs[f];
    if (d.onGetText) {
        const QByteArray t = toCp1250(d.onGetText(TdxField(const_cast<TdxMemData *>(this), f, pos), false));
        appendClean(out, t.constData(), std::size_t(t.size()));
        return;
    }
    const char *r = m_c.rows[pos];
    if (rowNull(r, f))
        return;
    switch (d.kind) {
    case FieldKind::Text: {
        const auto t = rowText(r, f);
        appendClean(out, t.data(), t.size());
        return;
    }
    case FieldKind::Boolean:
        out += rowInt(r, f) ? '1' : '0';
        return;
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        TdxValueText::format(out, d, rowInt(r, f), 0);
        return;
    default:
        TdxValueText::format(out, d, 0, rowDbl(r, f));
        return;
    }
}

bool TdxMemData::writeTextFile(const QString &fileName, QString *error, const TextWriteOptions &options)
{
    if (!m_active)
        return true; // a closed table writes no file
    if (!checkBrowseMode())
        return fail(error, m_error);
    // The hidden RecId counts in the field count.
    int limit = fieldCount();
    if (options.skipExtraBarcodes)
        limit = std::max(1, limit - 90);
    return saveWhole(
        fileName,
        [&](QSaveFile &file) {
            // Written in pieces of about a megabyte.
            constexpr std::size_t kChunk = 1 << 20;
            std::string out;
            out.reserve(kChunk + 64 * 1024);
            bool ok = true;
            auto flush = [&] {
                ok = ok && file.write(out.data(), qint64(out.size())) == qint64(out.size());
                out.clear();
            };
            for (int f = 1; f < limit; ++f) {
                if (f > 1)
                    out += '\t';
                const QByteArray n = toCp1250(m_defs[f].name);
                out.append(n.constData(), std::size_t(n.size()));
            }
            out += "\r\n";
            const int count = viewCount();
            for (int v = 0; v < count && ok; ++v) {
                const int pos = viewToPos(v);
                for (int f = 1; f < limit; ++f) {
                    if (f > 1)
                        out += '\t';
                    appendEditText(out, f, pos);
                }
                out += "\r\n";
                if (out.size() >= kChunk)
                    flush();
            }
            flush();
            return ok;
        },
        error);
}

bool TdxMemData::readTextFile(const QString &fileName, QString *error)
{
    QFile file(fileName);
    QByteArray data;
    if (!readFileData(file, data, error))
        return false;
    if (!readTextData(data, error)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, *error);
        m_error = QStringLiteral("%1: %2").arg(fileName, m_error);
        return false;
    }
    return true;
}

bool TdxMemData::readTextData(const QByteArray &data, QString *error)
{
    // Lines end with CR LF (a bare LF is taken too); a final line break does
    // not start another line.
    std::vector<std::string_view> lines;
    {
        const char *p = data.constData();
        const char *end = p + data.size();
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
            const char *e = nl ? nl : end;
            const char *le = (e > p && e[-1] == '\r') ? e - 1 : e;
            lines.emplace_back(p, std::size_t(le - p));
            p = nl ? nl + 1 : end;
        }
    }
    if (lines.empty())
        return true; // nothing to read: the table stays as it is

    const bool wasActive = m_active;
    if (!wasActive && !open())
        return fail(error, m_error);

    const bool dirtyBefore = m_dirty;
    disableControls();
    Content saved = takeContent();
    m_loading = true;
    m_loadNumbering = Numbering::TextRead;

    // Columns by name; no column for unknown names and for RecId.
    std::vector<int> columns;
    {
        std::string_view h = lines[0];
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = h.find('\t', start);
            const std::string_view name = h.substr(start, tab == std::string_view::npos ? h.npos : tab - start);
            if (tab == std::string_view::npos && name.empty() && start > 0)
                break;
            const int f = fieldIndex(fromCp1250(name.data(), qsizetype(name.size())));
            columns.push_back(f > 0 ? f : -1);
            if (tab == std::string_view::npos)
                break;
            start = tab + 1;
        }
    }

    QString err;
    bool ok = true;
    QString pieceText; // the text handed to a field's handler, its room kept from value to value
    for (std::size_t li = 1; li < lines.size() && ok; ++li) {
        if (!append()) {
            err = m_error;
            ok = false;
            break;
        }
        Buffer &b = m_c.buf;
        const std::string_view line = lines[li];
        std::size_t start = 0;
        for (std::size_t col = 0; col < columns.size() && start <= line.size(); ++col) {
            const std::size_t tab = line.find('\t', start);
            const std::size_t stop = tab == std::string_view::npos ? line.size() : tab;
            const std::string_view piece = line.substr(start, stop - start);
            start = tab == std::string_view::npos ? line.size() + 1 : tab + 1;
            const int f = columns[col];
            if (f < 0 || piece.empty())
                continue;
            const TdxFieldDef &d = m_defs[f];
            if (d.kind == FieldKind::Boolean) {
                std::int64_t v = 0;
                TdxValueText::parseBool(piece, v); // "1"/"true" set, anything else clears
                if (d.onSetText) {
                    ok = setFieldText(f, v ? QStringLiteral("True") : QStringLiteral("False"), true);
                } else {
                    TdxValue tv;
                    tv.null = false;
                    tv.i = v;
                    ok = setBufferValue(f, tv);
                }
            } else if (d.onSetText) {
                fromCp1250(piece.data(), qsizetype(piece.size()), pieceText);
                ok = setFieldText(f, pieceText, true);
            } else if (d.kind == FieldKind::Text && !d.onValidate) {
                b.null[f] = 0;
                b.texts[f].assign(piece.data(), std::min<std::size_t>(piece.size(), std::size_t(d.size)));
            } else {
                TdxValue tv;
                ok = convertText(f, piece, tv, &m_error) && setBufferValue(f, tv);
            }
            if (!ok) {
                err = TableText(93305, "line %1, field %2: %3").arg(li + 1).arg(d.name, m_error);
                break;
            }
        }
        if (ok && !post()) {
            err = TableText(93306, "line %1: %2").arg(li + 1).arg(m_error);
            ok = false;
        }
    }

    if (!ok) {
        m_loading = false;
        restoreContent(std::move(saved));
        if (!wasActive)
            close();
        m_dirty = dirtyBefore;
        enableControls();
        return fail(error, err);
    }
    freeRows(saved.rows);
    finishLoad(true);
    enableControls();
    return true;
}
