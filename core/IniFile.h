#pragma once
#include <QString>
#include <QStringList>
#include <vector>

// An INI file as the registers' tools have always written it: sections and
// keys matched without regard to case, values kept raw, Booleans "1"/"0",
// Windows-1250 with CR LF. A write changes only its own line; the rest of
// the file stays as it was. Open one for each use: changes are written when
// flush() is called or the object goes away.
class IniFile {
public:
    explicit IniFile(const QString &path);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    const QString &fileName() const { return m_path; }
    bool fileExists() const { return m_existed; }

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sectionNames() const;
    QStringList keys(const QString &section) const;

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;
    // Decimal point is always '.', a ',' is accepted as well.
    double readFloat(const QString &section, const QString &key, double def) const;

    // A CR or LF in the section, key or value is written as a blank: a line
    // of the file never splits. Everything else is written as it stands.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);
    void writeFloat(const QString &section, const QString &key, double value);
    void deleteKey(const QString &section, const QString &key);
    void eraseSection(const QString &section);
    // A file may hold a section twice; the calls above act on the first,
    // these on every section of the name. The key's every line goes, true
    // when there was one; a section that holds nothing but blank lines goes.
    bool deleteKeyInEverySection(const QString &section, const QString &key);
    void eraseEmptySections(const QString &section);

    // Writes pending changes (temporary file, then rename). False, with the
    // reason in errorString(), when the file could not be written.
    bool flush();
    QString errorString() const { return m_error; }

private:
    struct Line {
        QString text;
    };
    int findSection(const QString &section) const;           // line index or -1
    int sectionEnd(int sectionLine) const;                      // first line after the section
    int findKey(int sectionLine, const QString &key) const;    // line index or -1
    static bool parseKey(const QString &line, QString *key, QString *value);

    QString m_path;
    std::vector<QString> m_lines;
    bool m_existed = false;
    bool m_dirty = false;
    bool m_utf8Bom = false;
    QString m_error;
};
