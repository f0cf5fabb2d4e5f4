#pragma once

#include "BoardOptions.h"
#include "RequestParser.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace board {

// Payload of a time read reply: year%100, month, day, day of week
// (1 Monday .. 7 Sunday), hour, minute, second, each packed decimal.
QByteArray PackedClock(const QDateTime& clock);

// The bytes sent back for one request on a link of the given kind: any
// junk the faults ask for, then the reply frame. Empty when no reply goes
// out (--silent, or --close on a link that cannot be closed).
QByteArray BuildReply(const BoardOptions& options, const RequestFrame& request, LinkKind kind,
                      const QDateTime& now);

// The decoded line printed for a request, without the line break.
QString DescribeRequest(LinkKind kind, const RequestFrame& request, const QTime& at);

// Opens every link of the options and answers the requests on them.
class Board : public QObject {
public:
    explicit Board(BoardOptions options, QObject* parent = nullptr);

    // Opens the links and prints one READY line for each. False, with a
    // reason, when one cannot be opened.
    bool Start(QString& error);

private:
    class Endpoint;
    bool StartTcp(const LinkSpec& linkSpec, QString& error);
    bool StartUdp(const LinkSpec& linkSpec, QString& error);
    bool StartSerial(const LinkSpec& linkSpec, QString& error);
    QString HostPort(quint16 port) const;
    void Serve(LinkKind kind, Endpoint& endpoint, const QByteArray& bytes);

    BoardOptions options_;
};

void PrintLine(const QString& line);

}  // namespace board
