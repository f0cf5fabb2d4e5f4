/*
 * Prints notices and wait texts as plain lines to a C stream and flushes after each, so they
 * appear at once. The last wait line is remembered from ShowWaitDialog on, and SetWaitText prints
 * only when the new text differs from it.
 */
#include "log/ConsoleUiHost.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

bool IsBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

QString TrimBreaks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBreak(text[begin]))
        ++begin;
    while (end > begin && IsBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The wait texts are laid out for a dialog; on a terminal each state is one
// line, so a log of the run stays readable.
QString OneLine(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    QStringList parts = text.split(breaks, Qt::SkipEmptyParts);
    for (QString& part : parts)
        part = part.trimmed();
    // Pieces made only of blanks are empty after trimming and would leave double spaces: "a\r\n
    // \r\n b" becomes "a b".
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

}  // namespace

int ConsoleUiHost::ShowMessageBox(const MessageBoxSpec& boxSpec)
{
    QString text = TrimBreaks(boxSpec.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    PrintLine(text);
    // The value of IDYES in the Windows API.
    return 6;
}

void ConsoleUiHost::ShowWaitDialog(const QString& text)
{
    m_waitLine = OneLine(text);
    PrintLine(m_waitLine);
}

void ConsoleUiHost::SetWaitText(const QString& text)
{
    const QString line = OneLine(text);
    // The wait loop sets the text on every turn, several times a second; without this test each
    // turn would print the same countdown line again.
    if (line == m_waitLine)
        return;
    m_waitLine = line;
    PrintLine(line);
}

void ConsoleUiHost::PrintLine(const QString& line)
{
    // A null stream silences the host.
    if (!m_out)
        return;
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}
