#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// What the report converters share: the whole file in memory, a read
// position that never passes the end, the printout lines and the text of
// the error that ended a conversion. A converter never shows anything; its
// caller shows errorText().
class TConvertBase {
public:
    virtual ~TConvertBase() = default;

    // The lines built by the last conversion (kept after an error).
    const QStringList &lines() const { return m_lines; }
    // Why the last conversion failed; empty when it did not.
    QString errorText() const { return m_error; }

    // Printout width in characters.
    static constexpr int LineWidth = 32;

    // Number texts: "%.Nf" (always '.'), "%.Nn" (the locale's separators).
    static QString fixedText(double value, int decimals);
    static QString localeText(double value, int decimals);

protected:
    // Loads the whole file; false with the error text when it cannot be read.
    bool loadFile(const QString &fileName);
    // The next `len` bytes from the read position; false with the read error
    // text (and the position left) when fewer are left.
    bool read(int len, QByteArray *out);
    qsizetype remaining() const { return m_buffer.size() - m_pos; }

    void addTitle(const QString &title);       // centred, then an empty line
    void addCentred(const QString &text);
    void addItem(const QString &label, const QString &value);
    void addRight(const QString &value);
    void addSeparator();
    void addLine(const QString &text) { m_lines << text; }

    QString m_fileName;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    QStringList m_lines;
    QString m_error;
};
