#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace board {

enum class LinkKind { Tcp, Udp, Serial };

struct LinkSpec {
    LinkKind kind = LinkKind::Tcp;
    quint16 port = 0;  // tcp/udp; 0 lets the system pick
    QString device;    // serial; empty makes a pseudo-terminal pair
};

struct BoardOptions {
    std::vector<LinkSpec> links;
    QHostAddress listen{QHostAddress::LocalHost};

    bool nak = false;
    bool badCrc = false;
    bool silent = false;
    bool stray44 = false;
    bool noise = false;
    bool closeInstead = false;
    bool quiet = false;
    bool stdinExit = false;
    int delayMs = 0;
    int chunk = 0;  // 0: the reply goes out in one write
    std::optional<QDateTime> clock;
    std::optional<QByteArray> replyPayload;
};

enum class ParseResult { Run, Help, Error };

// args excludes the program name. On Error, error holds a one-line reason.
ParseResult ParseOptions(const QStringList& args, BoardOptions& out, QString& error);

QString UsageText();

}  // namespace board
