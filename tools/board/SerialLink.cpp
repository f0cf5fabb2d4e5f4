/*
 * Carries bytes over a serial descriptor without blocking the event loop. Either open call sets
 * fd_ and ends in Watch, which has to run before Write because Flush uses the notifier it creates.
 * Incoming data goes from ReadAvailable straight to onBytes; outgoing data waits in pending_ and
 * Flush sends it in order, turning to the write notifier when the descriptor is full. When an open
 * call fails, descriptors already opened stay in the fields until the destructor closes them.
 */
#include "SerialLink.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace board {
namespace {

QString Errno(const char* what)
{
    // Reads errno, so call it straight after the failing call.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so a missing carrier does not end the line; CREAD
    // enables receiving.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

SerialLink::SerialLink(QObject* parent) : QObject(parent) {}

SerialLink::~SerialLink()
{
    // The notifiers go first so that neither watches a closed descriptor.
    delete readNotifier_;
    delete writeNotifier_;
    if (fd_ >= 0)
        ::close(fd_);
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
}

bool SerialLink::OpenPty(QString& error)
{
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = Errno("posix_openpt");
        return false;
    }
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
        error = Errno("grantpt/unlockpt");
        return false;
    }
    const char* name = ptsname(fd_);
    if (!name) {
        error = Errno("ptsname");
        return false;
    }
    path_ = QString::fromLocal8Bit(name);
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) {
        error = Errno("open slave");
        return false;
    }
    // Raw on the slave: no echo of the simulator's bytes back to us, no
    // line editing, no CR/LF translation of frame bytes.
    if (!MakeRaw(slaveFd_)) {
        error = Errno("tcsetattr");
        return false;
    }
    Watch();
    return true;
}

bool SerialLink::OpenDevice(const QString& device, QString& error)
{
    path_ = device;
    fd_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = Errno(qPrintable(device));
        return false;
    }
    // A path that is no terminal has no line settings to change and is used as it is.
    if (isatty(fd_) && !MakeRaw(fd_)) {
        error = Errno("tcsetattr");
        return false;
    }
    Watch();
    return true;
}

void SerialLink::Watch()
{
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { ReadAvailable(); });
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write);
    // An idle descriptor is usually writable, so this notifier would fire without pause; Flush
    // enables it only while bytes are waiting.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { Flush(); });
}

void SerialLink::ReadAvailable()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            if (onBytes)
                onBytes(QByteArray(buf, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file or a line error: stop watching instead of waking up
        // for the same condition forever.
        std::fprintf(stderr, "orve-board: serial %s: %s\n", qPrintable(path_),
                     n == 0 ? "end of file" : std::strerror(errno));
        readNotifier_->setEnabled(false);
        return;
    }
}

void SerialLink::Write(const QByteArray& bytes)
{
    pending_.append(bytes);
    Flush();
}

void SerialLink::Flush()
{
    while (!pending_.isEmpty()) {
        const ssize_t n = ::write(fd_, pending_.constData(), size_t(pending_.size()));
        if (n > 0) {
            // A write may take only part of the queue: 3 of 12 bytes leaves 9 for the next round.
            pending_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeNotifier_->setEnabled(true);
            return;
        }
        std::fprintf(stderr, "orve-board: serial %s: write: %s\n", qPrintable(path_), std::strerror(errno));
        // After a hard error the queue is dropped, so the same bytes are not tried again on the
        // next Write.
        pending_.clear();
        break;
    }
    writeNotifier_->setEnabled(false);
}

}  // namespace board
