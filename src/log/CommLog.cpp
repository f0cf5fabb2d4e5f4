/*
 * Stamps each entry with the time, shows it in the pane, passes it to the echo and then appends it
 * to a file. The file name is built anew for each record from the date and LogFileCnt, so a new
 * day or a higher count starts a new file without any further step. Starting a file is also the
 * moment when old logs are purged. Failures in the pane or in writing the file are swallowed, so
 * they do not reach the caller of WriteLog.
 */
#include "log/CommLog.h"

#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kLogFileLimit = 0x20000;
constexpr qint64 kPurgeAgeSeconds = 7 * 24 * 60 * 60;

QString LogDate(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyyMMdd"));
}

// File ages are judged on the wall clock, as a user reads them, so a DST
// change does not shift the week by an hour.
QDateTime WallClock(const QDateTime& t)
{
    const QDateTime local = t.toLocalTime();
    // Labelling the local reading as UTC makes addSecs move the clock face by exactly the seconds
    // given: Tuesday 10:00 less the purge age is 10:00 on the Tuesday before.
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

}  // namespace

QString LogTimeStamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("MM/dd hh:mm:ss"));
}

void PurgeOldLogs(const QString& folder, const QDateTime& now)
{
    const QDir dir(folder);
    const QDateTime limit = WallClock(now).addSecs(-kPurgeAgeSeconds);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().endsWith(QLatin1String(".log"), Qt::CaseInsensitive))
            continue;
        // The limit itself counts as old, so a file written exactly seven days ago is removed.
        if (WallClock(entry.lastModified()) <= limit)
            QFile::remove(entry.absoluteFilePath());
    }
}

CommLog::CommLog(QString logFolder, Settings& settings, std::function<void()> onRotate,
                 Clock clock)
    : m_folder(std::move(logFolder)),
      m_settings(settings),
      m_onRotate(std::move(onRotate)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

QString CommLog::FilePathFor(const QDateTime& t) const
{
    return m_folder + QLatin1Char('/') + LogDate(t) + QLatin1Char('_') +
           QString::number(m_settings.LogFileCnt) + QStringLiteral(".log");
}

QString CommLog::CurrentFilePath() const
{
    return FilePathFor(m_clock());
}

void CommLog::ClearPane()
{
    if (m_pane)
        m_pane->Clear();
}

void CommLog::WriteLog(const QString& text, int colour)
{
    // Read once, so the stamp in the line and the date in the file name agree even at midnight.
    const QDateTime now = m_clock();
    const QString line = QLatin1Char('[') + LogTimeStamp(now) + QStringLiteral("]\t ") + text;

    WriteToPane(line, colour);
    if (m_echo)
        m_echo(line, colour);
    WriteToFile(now, line);
}

void CommLog::WriteToPane(const QString& line, int colour)
{
    if (!m_pane)
        return;
    // A pane that misbehaves must never cost the caller its entry or the
    // file its record: start it afresh and carry on.
    try {
        // Checked before appending: 500 lines still take another entry, while 501 empty the pane
        // first.
        if (m_pane->LineCount() > kMaxPaneLines)
            m_pane->Clear();
        m_pane->AppendEntry(line, colour);
    } catch (...) {
        try {
            m_pane->Clear();
        } catch (...) {
        }
    }
}

void CommLog::WriteToFile(const QDateTime& now, const QString& line)
{
    const QString path = FilePathFor(now);
    const QByteArray record = (line + QStringLiteral("\r\n")).toUtf8();

    QFile file(path);
    // Tested before open() creates the file, so the folder is scanned once per new file and not
    // for each record.
    if (!file.exists())
        PurgeOldLogs(m_folder, now);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return;
    if (file.write(record) != record.size())
        return;
    if (!file.flush())
        return;
    const qint64 size = file.size();
    file.close();

    // size already includes this record; adding its length again asks whether another one as long
    // would still fit. A file of 131,000 bytes after a 100-byte record gives 131,100, above the
    // limit of 131,072, so the next record goes to a new file.
    if (size + record.size() > kLogFileLimit) {
        ++m_settings.LogFileCnt;
        if (m_onRotate)
            m_onRotate();
    }
    m_settings.OldLogDate = LogDate(now);
}
