/*
 * Keeps a settings file in memory as its raw lines, in file order, and scans them afresh for every
 * look-up, so comments and unknown text survive a save. A read or write finds the section's line,
 * then the key's line before the next section line; the first match wins. Changes edit the line
 * list and set m_dirty, and flush(), called at the latest by the destructor, writes the whole
 * file. Line indexes are not kept between calls, because an insert or erase shifts the later ones.
 */
#include "core/IniFile.h"
#include "core/Language.h"

#include "core/table/Cp1250.h"
#include "core/table/SaveFile.h"

#include <QFile>

IniFile::IniFile(const QString &path)
    : m_path(path)
{
    // When the file cannot be opened the object stays usable with no lines and m_existed false:
    // reads give their defaults, and a write builds the content from nothing.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    m_existed = true;
    QByteArray data = f.readAll();
    QString text;
    // The UTF-8 mark decides the decoding and is remembered, so that flush() puts it back and
    // encodes the same way.
    if (data.startsWith("\xEF\xBB\xBF")) {
        m_utf8Bom = true;
        text = QString::fromUtf8(data.mid(3));
    } else {
        text = fromCp1250(data);
    }
    // CR LF must go first: were single CRs replaced before it, "a\r\nb" would become "a\n\nb" and
    // gain an empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    m_lines.assign(lines.begin(), lines.end());
    // A final line break leaves one empty piece that is not a line.
    if (!m_lines.empty() && m_lines.back().isEmpty())
        m_lines.pop_back();
}

IniFile::~IniFile()
{
    if (m_dirty)
        flush();
}

// Takes the text up to the first ']' and ignores what follows, so "[Port] ; main" names "Port".
// `name` may be null, and is left alone when the line is no section.
static bool isSectionLine(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || t.front() != QLatin1Char('[') )
        return false;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (name)
        *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Splits at the first '=', so "Path = a=b" gives key "Path" and value "a=b". A section line such
// as "[a=b]" would pass as a key too, so callers rule out section lines first.
bool IniFile::parseKey(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.front() == QLatin1Char(';'))
        return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (key)
        *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

int IniFile::findSection(const QString &section) const
{
    const QString wanted = section.trimmed();
    QString name;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (isSectionLine(m_lines[i], &name) && name.compare(wanted, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int IniFile::sectionEnd(int sectionLine) const
{
    size_t i = size_t(sectionLine) + 1;
    while (i < m_lines.size() && !isSectionLine(m_lines[i], nullptr))
        ++i;
    return int(i);
}

// `sectionLine` must be the index of a section line, not -1. Keys above the first section are
// therefore never reached.
int IniFile::findKey(int sectionLine, const QString &key) const
{
    const QString wanted = key.trimmed();
    const int end = sectionEnd(sectionLine);
    QString k;
    for (int i = sectionLine + 1; i < end; ++i) {
        if (parseKey(m_lines[size_t(i)], &k, nullptr) && k.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    const int s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

QStringList IniFile::sectionNames() const
{
    QStringList out;
    QString name;
    for (const QString &l : m_lines)
        if (isSectionLine(l, &name))
            out << name;
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    const int s = findSection(section);
    if (s < 0)
        return out;
    const int end = sectionEnd(s);
    QString k;
    for (int i = s + 1; i < end; ++i)
        if (parseKey(m_lines[size_t(i)], &k, nullptr))
            out << k;
    return out;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int s = findSection(section);
    if (s < 0)
        return def;
    const int k = findKey(s, key);
    if (k < 0)
        return def;
    QString value;
    parseKey(m_lines[size_t(k)], nullptr, &value);
    return value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const QString v = readString(section, key, QString());
    if (v.isEmpty())
        return def;
    bool ok = false;
    int n = 0;
    // "$1F" and "0x1F" both give 31. Text that is not wholly a number, or does not fit an int,
    // clears `ok` and yields `def`.
    if (v.startsWith(QLatin1Char('$')))
        n = v.mid(1).toInt(&ok, 16);
    else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toInt(&ok, 16);
    else
        n = v.toInt(&ok, 10);
    return ok ? n : def;
}

// Goes through the number, so "2" is true, while a word such as "true" does not parse and gives
// `def`.
bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::readFloat(const QString &section, const QString &key, double def) const
{
    QString v = readString(section, key, QString());
    if (v.isEmpty())
        return def;
    // "1,5" is read as 1.5, but "1,234.5" turns into "1.234.5", fails to parse and gives `def`.
    v.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : def;
}

// A line break inside a section, key or value would split its line and make
// the rest a line of its own; a register text cannot use one, so it becomes a
// blank.
static QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return text;
}

void IniFile::writeString(const QString &rawSection, const QString &rawKey, const QString &rawValue)
{
    const QString section = oneLine(rawSection);
    const QString key = oneLine(rawKey);
    const QString value = oneLine(rawValue);
    m_dirty = true;
    int s = findSection(section);
    if (s < 0) {
        m_lines.push_back(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.push_back(key + QLatin1Char('=') + value);
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        // The key keeps its spelling in the file, while blanks around '=' go: writing 2 to "port"
        // over "Port = 1" leaves "Port=2".
        QString existingKey;
        parseKey(m_lines[size_t(k)], &existingKey, nullptr);
        m_lines[size_t(k)] = existingKey + QLatin1Char('=') + value;
        return;
    }
    // After the section's last non-blank line.
    int at = sectionEnd(s);
    // With "[A]", "x=1", "", "[B]" the end is 3 and the new line goes in at 2, ahead of the blank
    // line that separates the sections. The bound s + 1 keeps it below the section line.
    while (at > s + 1 && m_lines[size_t(at - 1)].trimmed().isEmpty())
        --at;
    m_lines.insert(m_lines.begin() + at, key + QLatin1Char('=') + value);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeFloat(const QString &section, const QString &key, double value)
{
    // Fifteen significant digits write 0.1 as "0.1" and not as the longer digits of its binary
    // value.
    writeString(section, key, QString::number(value, 'g', 15));
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    const int s = findSection(section);
    if (s < 0)
        return;
    const int k = findKey(s, key);
    if (k < 0)
        return;
    m_lines.erase(m_lines.begin() + k);
    m_dirty = true;
}

void IniFile::eraseSection(const QString &section)
{
    const int s = findSection(section);
    if (s < 0)
        return;
    const int end = sectionEnd(s);
    m_lines.erase(m_lines.begin() + s, m_lines.begin() + end);
    m_dirty = true;
}

bool IniFile::deleteKeyInEverySection(const QString &section, const QString &key)
{
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    bool inside = false;
    bool removed = false;
    QString name;
    for (size_t i = 0; i < m_lines.size();) {
        if (isSectionLine(m_lines[i], &name)) {
            inside = name.compare(wantedSection, Qt::CaseInsensitive) == 0;
        } else if (inside && parseKey(m_lines[i], &name, nullptr) &&
                   name.compare(wantedKey, Qt::CaseInsensitive) == 0) {
            // The next line slides into index i, so i must not advance.
            m_lines.erase(m_lines.begin() + qsizetype(i));
            removed = true;
            continue;
        }
        ++i;
    }
    m_dirty = m_dirty || removed;
    return removed;
}

void IniFile::eraseEmptySections(const QString &section)
{
    const QString wanted = section.trimmed();
    QString name;
    for (size_t i = 0; i < m_lines.size();) {
        if (isSectionLine(m_lines[i], &name) && name.compare(wanted, Qt::CaseInsensitive) == 0) {
            const size_t end = size_t(sectionEnd(int(i)));
            bool empty = true;
            // A comment counts as content, so a section with only a ';' line stays.
            for (size_t j = i + 1; j < end && empty; ++j)
                empty = m_lines[j].trimmed().isEmpty();
            if (empty) {
                m_lines.erase(m_lines.begin() + qsizetype(i), m_lines.begin() + qsizetype(end));
                m_dirty = true;
                continue;
            }
        }
        ++i;
    }
}

bool IniFile::flush()
{
    if (!m_dirty)
        return true;
    QString text;
    for (const QString &l : m_lines) {
        // The last line gets a line break too, which matches the empty final piece dropped at
        // loading. A file read with bare LF comes out with CR LF.
        text += l;
        text += QLatin1String("\r\n");
    }
    const QByteArray bytes = m_utf8Bom ? "\xEF\xBB\xBF" + text.toUtf8() : toCp1250(text);
    if (!WriteFileWhole(m_path, bytes, &m_error))
        return false;
    // Settings files hold passwords: a file made here is its owner's only.
    if (!m_existed && !QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner)) {
        m_error = FormatText(LangText(91344, "Cannot set the permissions of %s"), {m_path});
        return false;
    }
    // Cleared only after both steps succeeded, so after a failure the next flush(), or the
    // destructor, tries again.
    m_dirty = false;
    m_existed = true;
    return true;
}
