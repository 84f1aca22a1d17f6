// Figures of the table engine on a PLU table of machine type 2 (9999 rows,
// 124 columns, every column filled), each set beside the same work done
// with SQLite in memory: text save and load, binary save and load, sorting
// by name, 10 000 look-ups of a name, and 9999 rows posted into a table
// kept in name order. Prints each figure, the ratio ours/SQLite and the
// peak memory. Binary load is each side reading its own file of the same
// rows into memory whole: ours into the table, SQLite's database file
// copied into a database in memory.
#include "bench/common/BenchArgs.h"
#include "core/DataModule.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "core/table/TextOrder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 9999;
constexpr int kLocates = 10000;
constexpr int kRepeats = 7;

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during a run cannot distort the figure. The
// result is in seconds; printRow turns it into milliseconds.
double seconds(const std::function<void()> &work)
{
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The process's CPU time: on a shared machine it leaves out the time spent
// waiting for a CPU.
double cpuSeconds()
{
    timespec ts{};
    // This clock adds up the CPU time of all threads of the process, so work handed to another
    // thread would still be counted.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Reads the high-water mark of resident memory that Linux keeps for the process. Freeing memory
// does not lower it, so a difference of two readings shows only growth beyond the earlier peak.
// Gives 0 where the line cannot be found.
long peakKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The program's own PLU table layout (124 fields), without its rules.
void definePlu(TdxMemData &t)
{
    const TDM dm;
    const TdxMemData &plu = dm.dxMDPLU;
    // Field 0 is left out here and in the other field loops, and the SQLite table has no column
    // for it. Field f therefore matches bind parameter f, as SQLite numbers parameters from 1.
    for (int f = 1; f < plu.fieldCount(); ++f) {
        const TdxFieldDef &d = plu.fieldDef(f);
        t.addField(d.name, d.kind, d.size).displayFormat = d.displayFormat;
    }
}

// One row of source data: every column as the text an editor would hold.
using Row = std::vector<QString>;

// Builds the rows in PluNo order, 1 to 9999. Each name ends in its own number from a shuffled
// 1..9999, so no two generated names are equal and their order has nothing to do with the row
// order.
std::vector<Row> makeRows(const TdxMemData &t, std::mt19937 &rnd)
{
    static const char *const words[] = {"Chleb",  "Masło",   "Śmietana", "Żurek",   "Ćwikła", "Łosoś",   "Ogórki",
                                        "Jabłka", "Gruszki", "Kiełbasa", "Pierogi", "Kawa",   "Herbata", "Źródlana",
                                        "Sól",    "Cukier",  "Mąka",     "Jogurt",  "Ser",    "Wędlina"};
    std::vector<int> perm(kRows);
    for (int i = 0; i < kRows; ++i)
        perm[i] = i + 1;
    std::shuffle(perm.begin(), perm.end(), rnd);
    std::vector<Row> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
        Row &r = rows[i];
        // Slot 0 stays empty so that a row is indexed by field number, like the table itself.
        r.resize(t.fieldCount());
        for (int f = 1; f < t.fieldCount(); ++f) {
            const auto &d = t.fieldDef(f);
            QString v;
            switch (d.kind) {
            case FieldKind::Integer:
                v = QString::number(d.name == "PluNo" ? i + 1 : int(rnd() % 100));
                break;
            case FieldKind::Boolean:
                v = (rnd() & 1) ? "1" : "0";
                break;
            case FieldKind::Currency:
            case FieldKind::Float:
                // Gives 0.00 to 9999.99, for example 123456 becomes "1234.56". Two decimals are
                // also what sqlTextSave prints, so the value survives a save unchanged.
                v = QString::number((rnd() % 1000000) / 100.0, 'f', 2);
                break;
            default:
                // The two-string arg() fills %1 and %2, the second call puts the unique number
                // into %3, as in "Kawa Ser 417". Other text columns get a 13-digit number cut to
                // the column's size: with size 4 it becomes "5900", so short columns repeat a lot.
                if (d.name == "Name")
                    v = QString::fromUtf8("%1 %2 %3")
                            .arg(QString::fromUtf8(words[rnd() % 20]), QString::fromUtf8(words[rnd() % 20]))
                            .arg(perm[i]);
                else if (d.name == "TaxIndex")
                    v = QString(QChar(char16_t('A' + rnd() % 7)));
                else if (d.name == "Unit")
                    v = "szt";
                else
                    v = QString::number(5900000000000LL + qint64(rnd() % 99999999)).left(d.size);
            }
            r[f] = v;
        }
    }
    return rows;
}

// Goes through the table's own append, setText and post for each row, so with a sort field set
// this measures keeping the order. The callers open the table first.
void fill(TdxMemData &t, const std::vector<Row> &rows)
{
    for (const Row &r : rows) {
        t.append();
        for (int f = 1; f < t.fieldCount(); ++f)
            t.field(f).setText(r[f]);
        t.post();
    }
}

// --- SQLite -----------------------------------------------------------------

struct Sql {
    sqlite3 *db = nullptr;
    // Owns the connection. Statements have to be finalized before this runs, because sqlite3_close
    // refuses a connection that still has some. Closing a null pointer does nothing, so an unused
    // Sql needs no special case.
    ~Sql() { sqlite3_close(db); }
    void exec(const std::string &s) const
    {
        char *err = nullptr;
        if (sqlite3_exec(db, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s\n", err);
            // SQLite allocated the message, so SQLite's own function must release it. The exit
            // ends the whole benchmark, as figures after a failed statement would mean nothing.
            sqlite3_free(err);
            std::exit(1);
        }
    }
};

// The declared type decides how SQLite stores a value, and sqlTextSave formats by the stored type:
// INTEGER columns come back without decimals, REAL ones with two. The grouping of kinds must stay
// the same as in bindText.
std::string sqlType(FieldKind k)
{
    switch (k) {
    case FieldKind::Integer:
    case FieldKind::AutoInc:
    case FieldKind::Boolean:
        return "INTEGER";
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::DateTime:
        return "REAL";
    case FieldKind::Text:
        break;
    }
    return "TEXT";
}

void sqlOpen(Sql &s, const TdxMemData &t)
{
    // Closing first lets the same object be opened again for each run with an empty table. The
    // field names go into the statement unquoted, so they must be valid SQL identifiers.
    sqlite3_close(s.db);
    sqlite3_open(":memory:", &s.db);
    std::string ddl = "CREATE TABLE plu(";
    for (int f = 1; f < t.fieldCount(); ++f)
        ddl += (f > 1 ? "," : "") + t.fieldDef(f).name.toStdString() + " " + sqlType(t.fieldDef(f).kind);
    s.exec(ddl + ")");
}

// Makes one placeholder for each field after field 0: a field count of 4 gives "INSERT INTO plu
// VALUES(?,?,?)".
std::string insertSql(const TdxMemData &t)
{
    std::string sql = "INSERT INTO plu VALUES(";
    for (int f = 1; f < t.fieldCount(); ++f)
        sql += f > 1 ? ",?" : "?";
    return sql + ")";
}

// Binds one column from its text as the text file holds it.
void bindText(sqlite3_stmt *st, int col, FieldKind k, const char *p, int n)
{
    // An empty cell becomes NULL, not 0 or an empty string, and sqlTextSave writes NULL back as an
    // empty cell. It must be bound explicitly, since sqlite3_reset keeps the previous row's
    // values.
    if (n == 0) {
        sqlite3_bind_null(st, col);
        return;
    }
    switch (k) {
    case FieldKind::Integer:
    case FieldKind::AutoInc:
    case FieldKind::Boolean:
        // The cell is a slice of a longer buffer with no terminator of its own; the copy supplies
        // the one strtoll needs.
        sqlite3_bind_int64(st, col, std::strtoll(std::string(p, n).c_str(), nullptr, 10));
        break;
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::DateTime:
        sqlite3_bind_double(st, col, std::strtod(std::string(p, n).c_str(), nullptr));
        break;
    default:
        // SQLite has to take its own copy here: when main fills the source database, the converted
        // bytes are gone before sqlite3_step runs.
        sqlite3_bind_text(st, col, p, n, SQLITE_TRANSIENT);
    }
}

// Parses the whole file from memory, cell by cell, into one prepared insert. Cell bytes are stored
// as they are, without recoding. The table must already exist, and the file needs a header line
// and a line feed at the end of each line, as sqlTextSave writes it.
void sqlTextLoad(Sql &s, const TdxMemData &t, const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray data = f.readAll();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(s.db, insertSql(t).c_str(), -1, &st, nullptr);
    // One transaction covers all rows; otherwise each insert would be a commit of its own and the
    // figure would mostly show that.
    s.exec("BEGIN");
    const char *p = data.constData(), *end = p + data.size();
    p = static_cast<const char *>(std::memchr(p, '\n', end - p)) + 1; // header
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
        // Drops the carriage return of a CRLF ending, so it does not become part of the last cell;
        // a bare line feed works too.
        const char *le = nl[-1] == '\r' ? nl - 1 : nl;
        int col = 1;
        const char *q = p;
        // The <= keeps an empty last column: after the final tab q equals le, the cell has length
        // 0 and is bound as NULL. Once the last cell is taken, q becomes le + 1 and the loop ends.
        while (q <= le && col < t.fieldCount()) {
            const char *tab = static_cast<const char *>(std::memchr(q, '\t', le - q));
            const char *e = tab ? tab : le;
            bindText(st, col, t.fieldDef(col).kind, q, int(e - q));
            ++col;
            q = e + 1;
        }
        sqlite3_step(st);
        sqlite3_reset(st);
        p = nl + 1;
    }
    s.exec("COMMIT");
    sqlite3_finalize(st);
}

// Collects the whole text in memory and writes it in one call, with the layout sqlTextLoad reads:
// a header of field names, tabs between cells, CRLF after each line.
void sqlTextSave(Sql &s, const TdxMemData &t, const QString &file)
{
    std::string out;
    for (int f = 1; f < t.fieldCount(); ++f) {
        if (f > 1)
            out += '\t';
        out += t.fieldDef(f).name.toStdString();
    }
    out += "\r\n";
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(s.db, "SELECT * FROM plu", -1, &st, nullptr);
    const int n = sqlite3_column_count(st);
    char buf[64];
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            if (c)
                out += '\t';
            // Chosen by the type of the stored value, not of the column, so a NULL falls to the
            // default and leaves the cell empty between its tabs.
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                out += std::to_string(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                std::snprintf(buf, sizeof buf, "%.2f", sqlite3_column_double(st, c));
                out += buf;
                break;
            case SQLITE_TEXT:
                out.append(reinterpret_cast<const char *>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
                break;
            default:
                break;
            }
        }
        out += "\r\n";
    }
    sqlite3_finalize(st);
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(out.data(), qint64(out.size()));
}

// Serves both directions: memory to file for the save, file to memory for the load. SQLite's call
// takes the destination first, the reverse of this function's order.
void sqlCopy(sqlite3 *from, sqlite3 *to)
{
    sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
    // A page count of -1 copies the whole database in one step, so the expected answer is
    // SQLITE_DONE and not SQLITE_OK.
    if (sqlite3_backup_step(b, -1) != SQLITE_DONE)
        std::fprintf(stderr, "sqlite backup did not finish\n");
    sqlite3_backup_finish(b);
}

// SQLite's binary load: its database file into a database in memory.
void sqlBinaryLoad(Sql &mem, const QString &file)
{
    // The file's connection closes on return; only the copy in memory stays. The caller must pass
    // mem without an open connection, because its pointer is overwritten here.
    Sql f;
    sqlite3_open_v2(file.toLocal8Bit().constData(), &f.db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(":memory:", &mem.db);
    sqlCopy(f.db, mem.db);
}

// Gives -1 if the query cannot run, for instance when the table is not there, so comparing with
// kRows catches a failed load as well as a short one.
int sqlRowCount(const Sql &s)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(s.db, "SELECT count(*) FROM plu", -1, &st, nullptr);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
}

// The ratio is ours over SQLite, so below 1 means ours was faster: 0.012 s against 0.010 s prints
// 12.00 ms, 10.00 ms and 1.20.
void printRow(const char *what, double ours, double sql)
{
    std::printf("%-34s %10.2f ms %10.2f ms %8.2f\n", what, ours * 1e3, sql * 1e3, sql > 0 ? ours / sql : 0.0);
}

} // namespace

// Peak memory in a process of its own, so that nothing else counts:
// loading the text file and sorting it ("ours", "sqlite"), or loading the
// binary file ("ours-binary", "sqlite-binary").
int peakChild(const QString &mode, const QString &file)
{
    // Taken before the layout is built, so the growth includes the layout in each mode, for SQLite
    // as well.
    const long base = peakKiB();
    TdxMemData proto("dxMDPLU");
    definePlu(proto);
    if (mode == "ours-binary" || mode == "sqlite-binary") {
        Sql mem;
        // The comma expression loads SQLite's file first and then counts its rows. A failed load
        // prints nothing, which childPeak turns into 0.
        if (mode == "ours-binary" ? !proto.readBinaryFile(file) || proto.recordCount() != kRows
                                  : (sqlBinaryLoad(mem, file), sqlRowCount(mem) != kRows))
            return 1;
        std::printf("%ld\n", peakKiB() - base);
        return 0;
    }
    if (mode == "ours") {
        // Ours gets its sort field before the load, while SQLite builds its index after it; either
        // way the peak covers both loading and ordering.
        proto.setSortedField("Name");
        if (!proto.readTextFile(file))
            return 1;
    } else {
        Sql s;
        sqlOpen(s, proto);
        sqlTextLoad(s, proto, file);
        s.exec("CREATE INDEX plu_name ON plu(Name)");
        std::printf("%ld\n", peakKiB() - base);
        return 0;
    }
    std::printf("%ld\n", peakKiB() - base);
    return 0;
}

// Runs this same program again and reads the one number it prints. There is no time limit on the
// wait, and empty or unreadable output gives 0.
long childPeak(const QString &mode, const QString &file)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {"--peak", mode, file});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toLong();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The measuring run starts itself again in this mode for each peak.
    if (argc == 4 && QByteArray(argv[1]) == "--peak")
        return peakChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::vector<std::string> args;
    const int done = ParseBenchArgs(argc, argv,
                                    "Usage: bench_table [FOLDER]\n"
                                    "Table engine figures on a 9999-row PLU table, beside SQLite in memory.\n"
                                    "FOLDER keeps the files written (some 80 MB); default: a temporary folder.\n",
                                    1, &args);
    // A result of 0 or more is the exit code to leave with; a negative one means the benchmark
    // goes on.
    if (done >= 0)
        return done;
    // Must live until the end of main: its destructor deletes the folder, and the child processes
    // at the end still read files from it.
    QTemporaryDir tmp;
    const QString dir = !args.empty() ? QString::fromStdString(args[0]) : tmp.path();
    QDir().mkpath(dir);
    const QString textFile = dir + "/plu.txt", binFile = dir + "/plu.bin", sqlText = dir + "/plu_sqlite.txt",
                  sqlBin = dir + "/plu_sqlite.db";

    // The fixed seed repeats the same number sequence in each run. Rows, shuffle and look-up keys
    // draw from it in turn, so an extra draw in one changes the data of those after it.
    std::mt19937 rnd(2024);
    TdxMemData proto("dxMDPLU");
    definePlu(proto);
    const std::vector<Row> rows = makeRows(proto, rnd);
    std::vector<Row> shuffled = rows;
    std::shuffle(shuffled.begin(), shuffled.end(), rnd);
    std::vector<QString> keys(kLocates);
    for (auto &k : keys) {
        // Fresh copies, as the SQLite side's keys are.
        const QString &name = rows[rnd() % kRows][4];
        // Building from pointer and length copies the characters, where a plain assignment would
        // share the row's buffer. The name is taken by number, as column 4, and so is it in the
        // order check further down; both depend on the layout.
        k = QString(name.constData(), name.size());
    }
    // Keys and rows for SQLite are converted to CP1250 ahead of time, so the conversion is not
    // part of its timed look-ups and posts.
    std::vector<QByteArray> sqlKeys;
    for (const auto &k : keys)
        sqlKeys.push_back(toCp1250(k));
    std::vector<std::vector<QByteArray>> sqlRows;
    for (const Row &r : shuffled) {
        std::vector<QByteArray> b;
        for (int f = 1; f < proto.fieldCount(); ++f)
            b.push_back(toCp1250(r[f]));
        sqlRows.push_back(std::move(b));
    }
    const long baseKiB = peakKiB();

    // Both sides are set up first; then each operation runs ours and
    // SQLite's in turn, so that both meet the same load on the machine.
    TdxMemData table("dxMDPLU");
    definePlu(table);
    table.open();
    fill(table, rows);
    Sql src;
    sqlOpen(src, proto);
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(src.db, insertSql(proto).c_str(), -1, &st, nullptr);
        src.exec("BEGIN");
        for (const Row &r : rows) {
            for (int f = 1; f < proto.fieldCount(); ++f) {
                const QByteArray b = toCp1250(r[f]);
                bindText(st, f, proto.fieldDef(f).kind, b.constData(), int(b.size()));
            }
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        src.exec("COMMIT");
        sqlite3_finalize(st);
    }
    // Both text files are written once untimed, so that the text size is known before the
    // measurements, which then overwrite them.
    table.writeTextFile(textFile);
    sqlTextSave(src, proto, sqlText);
    const qint64 textSize = QFileInfo(textFile).size();

    struct Figures {
        // Starts far above any real time, so the first run always replaces it.
        double ours = 1e9, sql = 1e9;
    };
    // Runs the two sides alternately, kRepeats times, and keeps the shortest time of each. The
    // setup steps are not timed, and a nullptr means there is none.
    auto duel = [](const std::function<void()> &setupOurs, const std::function<void()> &ours,
                   const std::function<void()> &setupSql, const std::function<void()> &sql) {
        Figures fg;
        for (int i = 0; i < kRepeats; ++i) {
            if (setupOurs)
                setupOurs();
            fg.ours = std::min(fg.ours, seconds(ours));
            if (setupSql)
                setupSql();
            fg.sql = std::min(fg.sql, seconds(sql));
        }
        return fg;
    };

    const Figures textSave = duel(
        nullptr, [&] { table.writeTextFile(textFile); }, nullptr, [&] { sqlTextSave(src, proto, sqlText); });

    TdxMemData loaded("dxMDPLU");
    definePlu(loaded);
    const Figures textLoad = duel([&] { loaded.close(); },
                                  [&] {
                                      QString err;
                                      if (!loaded.readTextFile(textFile, &err))
                                          std::fprintf(stderr, "text load: %s\n", qPrintable(err));
                                  },
                                  nullptr,
                                  [&] {
                                      // A new database for each run, since loading again into the
                                      // same table would add the rows a second time.
                                      Sql s;
                                      sqlOpen(s, proto);
                                      sqlTextLoad(s, proto, sqlText);
                                  });
    // Checks what the last timed run left behind. A wrong count is only reported and the run goes
    // on.
    if (loaded.recordCount() != kRows)
        std::fprintf(stderr, "text load gave %d rows\n", loaded.recordCount());

    // The old database file is removed before each run, so that SQLite writes a new one each time.
    // Both binary files are read again by the load test and by the child processes.
    const Figures binSave = duel(
        nullptr, [&] { table.writeBinaryFile(binFile); }, [&] { QFile::remove(sqlBin); },
        [&] {
            Sql f;
            sqlite3_open(sqlBin.toLocal8Bit().constData(), &f.db);
            sqlCopy(src.db, f.db);
        });

    Sql mem;
    // Each side lets its previous copy go before the timed part. The same
    // again on the CPU clock, which waits for no other process.
    Figures binLoadCpu;
    const Figures binLoad = duel([&] { loaded.close(); },
                                 [&] {
                                     const double c0 = cpuSeconds();
                                     loaded.readBinaryFile(binFile);
                                     // duel keeps only elapsed time, so the CPU minimum is
                                     // gathered here on the side. The two minima may come from
                                     // different runs.
                                     binLoadCpu.ours = std::min(binLoadCpu.ours, cpuSeconds() - c0);
                                 },
                                 [&] {
                                     sqlite3_close(mem.db);
                                     // Without this the destructor could close the same connection
                                     // a second time if the next open did not replace the pointer.
                                     mem.db = nullptr;
                                 },
                                 [&] {
                                     const double c0 = cpuSeconds();
                                     sqlBinaryLoad(mem, sqlBin);
                                     binLoadCpu.sql = std::min(binLoadCpu.sql, cpuSeconds() - c0);
                                 });
    if (loaded.recordCount() != kRows || sqlRowCount(mem) != kRows)
        std::fprintf(stderr, "binary load gave %d rows, SQLite %d\n", loaded.recordCount(), sqlRowCount(mem));

    const Figures sort = duel(
        [&] {
            // Clears the order and reads the rows again, so that each timed sort starts from
            // freshly loaded rows and not from those the last run sorted. Dropping the index does
            // the same for SQLite. The last run leaves both in name order, which the look-ups
            // below rely on.
            loaded.setSortedField("");
            loaded.readBinaryFile(binFile);
        },
        [&] { loaded.setSortedField("Name"); }, [&] { mem.exec("DROP INDEX IF EXISTS plu_name"); },
        [&] { mem.exec("CREATE INDEX plu_name ON plu(Name)"); });

    int found = 0, sqlFound = 0;
    const Figures locate = duel(
        nullptr,
        [&] {
            // Reset in each run, so the printed count is that of one run. Each key comes from a
            // row, so kLocates hits are expected on both sides.
            found = 0;
            const QString name = QStringLiteral("Name");
            for (const auto &k : keys)
                found += loaded.locate(name, k) ? 1 : 0;
        },
        nullptr,
        [&] {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(mem.db, "SELECT rowid FROM plu WHERE Name = ? LIMIT 1", -1, &st, nullptr);
            sqlFound = 0;
            for (const auto &k : sqlKeys) {
                // No copy is needed here, as sqlKeys outlives the statement.
                sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
                sqlFound += sqlite3_step(st) == SQLITE_ROW ? 1 : 0;
                // The statement still stands on its found row; without the reset SQLite would
                // refuse the next bind.
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
        });

    TdxMemData posted("dxMDPLU");
    definePlu(posted);
    // Set only once, so it has to outlast the close and open before each run; the order check
    // below would show if it did not.
    posted.setSortedField("Name");
    Sql post;
    const Figures posts = duel(
        [&] {
            posted.close();
            posted.open();
        },
        [&] { fill(posted, shuffled); },
        [&] {
            sqlOpen(post, proto);
            // The index exists before the inserts, so SQLite too pays for keeping name order with
            // each row.
            post.exec("CREATE INDEX plu_name ON plu(Name)");
        },
        [&] {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(post.db, insertSql(proto).c_str(), -1, &st, nullptr);
            post.exec("BEGIN");
            for (const auto &r : sqlRows) {
                // These rows have no slot for field 0, so field 1 is at r[0].
                for (int f = 1; f < proto.fieldCount(); ++f)
                    bindText(st, f, proto.fieldDef(f).kind, r[f - 1].constData(), int(r[f - 1].size()));
                sqlite3_step(st);
                sqlite3_reset(st);
            }
            post.exec("COMMIT");
            sqlite3_finalize(st);
        });
    // A wrong row count already fails the check. Otherwise neighbours are compared in stored order
    // up to the first pair out of order; equal names would pass.
    bool ordered = posted.storedRecordCount() == kRows;
    for (int i = 1; i < posted.storedRecordCount() && ordered; ++i) {
        const QByteArray a = toCp1250(posted.storedValue(4, i - 1).toString());
        const QByteArray b = toCp1250(posted.storedValue(4, i).toString());
        ordered = TextOrder::compare(a.constData(), a.size(), b.constData(), b.size(), false) <= 0;
    }
    if (!ordered)
        std::fprintf(stderr, "posted rows are not in name order\n");
    const long endKiB = peakKiB();

    std::printf("PLU table: %d rows, %d columns; text file %lld bytes, binary file %lld bytes"
                " (SQLite's database file %lld bytes)\n",
                kRows, proto.fieldCount() - 1, textSize, QFileInfo(binFile).size(), QFileInfo(sqlBin).size());
    std::printf("best of %d runs, ours and SQLite taking turns\n\n", kRepeats);
    // The widths match printRow: 13 characters are the 10 of the number plus " ms".
    std::printf("%-34s %13s %13s %8s\n", "operation", "ours", "SQLite", "ratio");
    printRow("text save", textSave.ours, textSave.sql);
    printRow("text load", textLoad.ours, textLoad.sql);
    printRow("binary save (SQLite: backup)", binSave.ours, binSave.sql);
    printRow("binary load (SQLite: backup)", binLoad.ours, binLoad.sql);
    printRow("binary load, CPU time", binLoadCpu.ours, binLoadCpu.sql);
    printRow("sort by Name (SQLite: index)", sort.ours, sort.sql);
    printRow("10000 Locate on Name", locate.ours, locate.sql);
    printRow("9999 posts in Name order", posts.ours, posts.sql);
    std::printf("\nlook-ups found: ours %d, SQLite %d of %d\n", found, sqlFound, kLocates);
    // Both children load the same text file, the one our table wrote, so the two peaks share one
    // base. The factor is bytes over bytes: 20480 KiB for a file of 10485760 bytes gives 2.00.
    const long oursPeak = childPeak("ours", textFile);
    const long sqlPeak = childPeak("sqlite", textFile);
    std::printf("peak memory of loading the text file and sorting it (VmHWM growth, own process):\n"
                "  ours %ld KiB = %.2f x text file; SQLite %ld KiB = %.2f x text file\n",
                oursPeak, oursPeak * 1024.0 / double(textSize), sqlPeak, sqlPeak * 1024.0 / double(textSize));
    // Here each side reads its own format. A SQLite peak of 0, as after a failed child, prints the
    // ratio as 0.00 instead of dividing by it.
    const long oursBinPeak = childPeak("ours-binary", binFile);
    const long sqlBinPeak = childPeak("sqlite-binary", sqlBin);
    std::printf("peak memory of loading the binary file (VmHWM growth, own process):\n"
                "  ours %ld KiB, SQLite %ld KiB (%.2f)\n",
                oursBinPeak, sqlBinPeak, sqlBinPeak > 0 ? double(oursBinPeak) / double(sqlBinPeak) : 0.0);
    std::printf("peak memory of this whole run (VmHWM): %ld KiB after the source data, %ld KiB at the end\n", baseKiB,
                endKiB);
    return 0;
}
