/*
 * Loads the program's translated texts, serves them under locks, fills their placeholders and
 * picks plural forms. InitLanguage() comes first: it reads the language choice, which fixes the
 * folder, and loads the numbered catalogue into g_texts under g_lock. Keyed texts take another
 * path: ReadIniStr() gets a shared, read-only parse of Language.ini, cached under g_keyedLock.
 * Look-ups return strings of their own, so a catalogue can be replaced while earlier texts are
 * still in use.
 */
#include "core/Language.h"

#include "core/IniFile.h"
#include "core/SysInfo.h"
#include "core/table/SystemText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QReadWriteLock>

#include <memory>

const char *const LanguageCatalogueName = "QelmLang.txt";
QString ServiceManName;

namespace {

QReadWriteLock g_lock;
QHash<int, QString> g_texts;
bool g_loaded = false;

QString languageFolderName()
{
    return LanguageFlag != 0 ? QStringLiteral("english/") : QStringLiteral("poland/");
}

// Skips both characters of a known escape, so two backslashes followed by n give one backslash and
// the letter n, not a line break. An unknown escape, or a backslash at the end, stays as it is.
QString unescape(const QString &s)
{
    if (!s.contains(QLatin1Char('\\')))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s[i + 1];
            if (n == QLatin1Char('n')) { out += QLatin1Char('\n'); ++i; continue; }
            if (n == QLatin1Char('t')) { out += QLatin1Char('\t'); ++i; continue; }
            if (n == QLatin1Char('\\')) { out += QLatin1Char('\\'); ++i; continue; }
        }
        out += s[i];
    }
    return out;
}

} // namespace

bool LoadLanguageLibrary(const QString &fileName, QString *error)
{
    // The old catalogue goes before the new file is opened, so a failed load leaves none.
    FreeLanguageLibrary();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Can not load ") + fileName;
        return false;
    }
    QHash<int, QString> texts;
    // The pieces in the loop are views into `content`, which must therefore outlive it.
    const QString content = QString::fromUtf8(f.readAll());
    for (QStringView line : QStringView(content).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.front() == QLatin1Char('#'))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        bool ok = false;
        const int id = line.left(eq).trimmed().toInt(&ok);
        // Text after '=' keeps its blanks, and a repeated number replaces the earlier text.
        if (ok)
            texts.insert(id, unescape(line.mid(eq + 1).toString()));
    }
    {
        // Parsing filled a local table, so readers wait only for the move.
        QWriteLocker lock(&g_lock);
        g_texts = std::move(texts);
        g_loaded = true;
    }
    // The table engine and the system's reasons speak the loaded language too.
    SetNumberedTextLookup(&GetLangString);
    return true;
}

void FreeLanguageLibrary()
{
    QWriteLocker lock(&g_lock);
    g_texts.clear();
    g_loaded = false;
}

bool LanguageLibraryLoaded()
{
    QReadLocker lock(&g_lock);
    return g_loaded;
}

bool InitLanguage(const QString &appPath, QString *error)
{
    QString folder = appPath;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    {
        IniFile config(folder + QStringLiteral("config.ini"));
        // Must be set before languageFolderName() is called below, which picks the folder by it.
        LanguageFlag = config.readInteger(QStringLiteral("LANGUAGE"), QStringLiteral("default"), 0);
    }
    SysInfo.LangPath = folder + languageFolderName();
    ServiceManName = LanguageFlag != 0 ? QStringLiteral("SERVICE MAN") : QStringLiteral("SERWIS");
    QString why;
    if (!LoadLanguageLibrary(SysInfo.LangPath + QLatin1String(LanguageCatalogueName), &why)) {
        if (error)
            *error = QStringLiteral("Can not load %1,use default language!").arg(QLatin1String(LanguageCatalogueName));
        return false;
    }
    return true;
}

QString GetLangString(int id)
{
    QReadLocker lock(&g_lock);
    return g_texts.value(id);
}

QString LangCaption(int id, const QString &designText)
{
    // One lock covers the flag and the look-up, so the catalogue cannot be freed between them. A
    // loaded catalogue that lacks the number gives an empty text, not the design text.
    QReadLocker lock(&g_lock);
    if (!g_loaded)
        return designText;
    return g_texts.value(id);
}

QString LangText(int id, const char *english)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromUtf8(english) : t;
}

namespace {

// Language.ini as last parsed: sections and keys case-folded, each the
// first of its name, as IniFile finds them.
struct KeyedTexts {
    QString path;
    QDateTime modified;
    qint64 size = -1;
    QHash<QString, QHash<QString, QString>> sections;
};

QMutex g_keyedLock;
std::shared_ptr<const KeyedTexts> g_keyed;

// The parsed file; parsed again only when its time or size changed, so an
// edited file takes effect at the next look-up. Null when it is missing.
std::shared_ptr<const KeyedTexts> keyedTexts(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return nullptr;
    // Time and size are taken before parsing: a file changed in between is stored under its old
    // stamp and parsed again at the next look-up.
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    QMutexLocker lock(&g_keyedLock);
    // The caller's shared pointer keeps this parse alive even when another thread replaces
    // g_keyed.
    if (g_keyed && g_keyed->path == path && g_keyed->modified == modified && g_keyed->size == size)
        return g_keyed;
    const IniFile ini(path);
    if (!ini.fileExists())
        return nullptr;
    auto texts = std::make_shared<KeyedTexts>();
    texts->path = path;
    texts->modified = modified;
    texts->size = size;
    for (const QString &section : ini.sectionNames()) {
        auto &keys = texts->sections[section.trimmed().toCaseFolded()];
        // A section name that occurs twice is visited twice, but keys() and readString() use its
        // first section each time, so the second visit adds nothing.
        for (const QString &key : ini.keys(section)) {
            const QString folded = key.trimmed().toCaseFolded();
            if (!keys.contains(folded))
                keys.insert(folded, ini.readString(section, key));
        }
    }
    g_keyed = texts;
    return texts;
}

} // namespace

QString ReadIniStr(const QString &section, const QString &key, const QString &def)
{
    // LangPath and ServiceManName are fixed at start; a look-up only reads.
    const QString path = (SysInfo.LangPath.isEmpty() ? SysInfo.AppPath + languageFolderName() : SysInfo.LangPath)
                         + QStringLiteral("Language.ini");
    const std::shared_ptr<const KeyedTexts> texts = keyedTexts(path);
    if (!texts)
        return QString();
    // Blanks around a key do not count, so "L770 " finds "L770".
    const auto s = texts->sections.constFind(section.trimmed().toCaseFolded());
    if (s == texts->sections.constEnd())
        return def;
    // A key present with an empty value gives that empty text; `def` is for a missing key.
    return s->value(key.trimmed().toCaseFolded(), def);
}

QString LangKey(const QString &key, const QString &def)
{
    return ReadIniStr(QStringLiteral("Language"), key, def);
}

CountForm CountFormOf(qint64 count)
{
    // Negating as unsigned keeps the lowest qint64 defined; -1 counts as 1.
    const quint64 n = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    if (n == 1)
        return CountForm::One;
    // For 22 `units` is 2 and `tens` is 22, which is Few; 12 and 112 both have `tens` 12 and are
    // Many, as are 0, 5 and 21.
    const quint64 units = n % 10, tens = n % 100;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
        return CountForm::Few;
    return CountForm::Many;
}

QString FormatText(const QString &format, const QStringList &args)
{
    QString out;
    out.reserve(format.size() + 16);
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        // "%%" is a literal percent sign.
        if (format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // printf style: flags, width and precision, then one conversion letter.
        qsizetype j = i + 1;
        while (j < format.size() && (format[j] == QLatin1Char('-') || format[j] == QLatin1Char('.')
                                     || format[j] == QLatin1Char('0') || format[j].isDigit()))
            ++j;
        // Width and precision are skipped, not applied: "%5.2f" inserts the next argument as it
        // stands. This test comes before the positional one, so "%1d" also takes the next argument
        // in order, while "%1 " falls through.
        if (j < format.size() && QStringLiteral("sdiuxXfgen").contains(format[j])) {
            out += next < args.size() ? args[next] : QString();
            ++next;
            i = j;
            continue;
        }
        // Positional "%1".."%9".
        if (format[i + 1].isDigit() && format[i + 1] != QLatin1Char('0')) {
            // Only one digit counts: the text "%12" gives the first argument followed by "2".
            const int n = format[i + 1].digitValue() - 1;
            out += n < args.size() ? args[n] : QString();
            ++i;
            continue;
        }
        // Any other '%' stays, as in "100% done".
        out += c;
    }
    return out;
}
