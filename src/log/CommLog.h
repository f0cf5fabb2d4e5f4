#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

struct Settings;

inline constexpr int kLogBlack = 0;
inline constexpr int kLogRed = 255;

// Where log lines are shown: the window's RichEditLog, or nothing.
class LogPane {
public:
    virtual ~LogPane() = default;
    virtual int LineCount() const = 0;
    virtual void Clear() = 0;
    // Appends one entry (it may hold line breaks) at the end, in its colour,
    // and scrolls to the bottom.
    virtual void AppendEntry(const QString& line, int colour) = 0;
};

// The communication log: every entry goes to the pane and, as one record
// "[MM/DD hh:nn:ss]\t text\r\n", to Log/YYYYMMDD_<LogFileCnt>.log.
class CommLog {
public:
    using Clock = std::function<QDateTime()>;

    // logFolder ends without a separator. onRotate runs when the file is
    // full and LogFileCnt has moved on (the window saves its settings).
    CommLog(QString logFolder, Settings& settings, std::function<void()> onRotate = {},
            Clock clock = {});

    void SetPane(LogPane* pane) { m_pane = pane; }
    // Called with every pane line (the command-line tool prints it).
    void SetEcho(std::function<void(const QString&, int)> echo) { m_echo = std::move(echo); }

    // Never fails towards the caller: a file that cannot be written loses
    // the record, the pane line stays.
    void WriteLog(const QString& text, int colour);
    void ClearPane();

    QString CurrentFilePath() const;

private:
    static constexpr int kMaxPaneLines = 500;

    QString FilePathFor(const QDateTime& t) const;
    void WriteToPane(const QString& line, int colour);
    void WriteToFile(const QDateTime& now, const QString& line);

    QString m_folder;
    Settings& m_settings;
    std::function<void()> m_onRotate;
    Clock m_clock;
    LogPane* m_pane = nullptr;
    std::function<void(const QString&, int)> m_echo;
};

// "MM/DD hh:nn:ss"
QString LogTimeStamp(const QDateTime& t);
// Deletes the *.log files (any case) of folder last written 7 x 24 hours
// before now or earlier. Folders and other files stay.
void PurgeOldLogs(const QString& folder, const QDateTime& now);
