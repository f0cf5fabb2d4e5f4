#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QSerialPort;
class QTcpSocket;
class QUdpSocket;
class CommLog;
class HostResolver;
class LanguageTable;
class UiHost;
struct LinkState;
struct Settings;

// The three ways to reach the board: serial port, TCP client, UDP endpoint.
// Received bytes of all three go to the feed (the reply assembler) with the
// link kind they came from.
class CommLink : public QObject {
    Q_OBJECT
public:
    using FeedFn = std::function<void(uint8_t kind, const QByteArray& bytes)>;

    CommLink(Settings& settings, LinkState& state, CommLog& log, LanguageTable& lang, UiHost& ui,
             HostResolver& resolver, FeedFn feed, QObject* parent = nullptr);
    ~CommLink() override;

    bool OpenLink(uint8_t kind, const QString& portName, uint8_t baudIndex, const QString& address,
                  int tcpPort, bool interactive);
    bool CloseLink(uint8_t kind);
    // Returns the milliseconds the frame still needs on the wire once it is
    // handed to the system (serial: 10 bits per byte at the line speed, after
    // the local wait for the bytes to be written; network: 0). Errors are
    // swallowed.
    int WriteLink(uint8_t kind, const QByteArray& bytes);
    void PumpingDelay(int ms);

    bool SerialOpen() const;
    bool TcpConnected() const;
    bool UdpActive() const;

    // Baud table: index 0..6 -> 2400..115200, 7..255 -> 115200.
    static int BaudRate(uint8_t index);
    static QString BaudText(uint8_t index);   // ": 9,600bps"

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
