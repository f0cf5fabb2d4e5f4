#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;

namespace board {

// The board's end of a serial line: the master side of a fresh
// pseudo-terminal pair, or an existing device. Non-blocking; received bytes
// are handed to onBytes as they arrive.
class SerialLink : public QObject {
public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // Creates the pair; Path() is then the slave the simulator opens.
    bool OpenPty(QString& error);
    bool OpenDevice(const QString& device, QString& error);
    QString Path() const { return path_; }

    // Queues the bytes; what the line cannot take now goes out when it can.
    void Write(const QByteArray& bytes);

    std::function<void(const QByteArray&)> onBytes;

private:
    void Watch();
    void ReadAvailable();
    void Flush();

    int fd_ = -1;
    // Held open so the pty does not hang up (and the master read EIO in a
    // loop) while the simulator has the port closed between commands.
    int slaveFd_ = -1;
    QString path_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray pending_;
};

}  // namespace board
