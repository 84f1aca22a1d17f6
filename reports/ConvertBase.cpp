/*
 * Gives the report converters their file access and line building. loadFile puts the whole file
 * into m_buffer, read hands it out piece by piece from m_pos, and the add methods append to
 * m_lines. Neither loadFile nor read clears m_lines or an old m_error, so a conversion has to do
 * that first.
 */
#include "reports/ConvertBase.h"

#include "core/Language.h"
#include "core/TextHelpers.h"

#include <QFile>
#include <QLocale>

QString TConvertBase::fixedText(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString TConvertBase::localeText(double value, int decimals)
{
    // In a German locale 1234.5 with two decimals becomes 1.234,50, where fixedText gives 1234.50.
    return QLocale().toString(value, 'f', decimals);
}

bool TConvertBase::loadFile(const QString &fileName)
{
    m_fileName = fileName;
    m_buffer.clear();
    m_pos = 0;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = FormatText(LangText(92301, "The report file %s cannot be read: %s"), {fileName, f.errorString()});
        return false;
    }
    m_buffer = f.readAll();
    return true;
}

bool TConvertBase::read(int len, QByteArray *out)
{
    // A negative length fails as well. With 36 bytes left, a request for 64 fails and leaves *out
    // untouched.
    if (len < 0 || remaining() < len) {
        m_error = FormatText(LangText(92300, "The report file %s ends at byte %d inside a record of %d bytes."),
                             {m_fileName, QString::number(m_buffer.size()), QString::number(len)});
        return false;
    }
    *out = m_buffer.mid(m_pos, len);
    m_pos += len;
    return true;
}

void TConvertBase::addTitle(const QString &title)
{
    addCentred(title);
    m_lines << QString();
}

void TConvertBase::addCentred(const QString &text)
{
    m_lines << PadText(text, QString(), 2, LineWidth);
}

void TConvertBase::addItem(const QString &label, const QString &value)
{
    m_lines << PadText(label, value, 3, LineWidth);
}

void TConvertBase::addRight(const QString &value)
{
    m_lines << PadText(value, QString(), 1, LineWidth);
}

void TConvertBase::addSeparator()
{
    m_lines << QString(LineWidth, u'-');
}
