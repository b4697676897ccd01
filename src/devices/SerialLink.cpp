/*
 * Writes bytes to a serial port in two ways. SerialLink keeps one port open between sends and
 * gives up silently on failure, while WriteSerialOnce opens a port of its own, writes, closes it
 * and throws Failure when a step goes wrong. A SerialLink sends nothing until com_init has opened
 * a line. Both senders loop until the port has accepted the bytes, then wait for its buffer to
 * drain.
 */
#include "SerialLink.h"

#include "config/Failure.h"

#include <QSerialPort>

// Defined here because the header only forward-declares QSerialPort, and unique_ptr needs the
// complete type to delete it.
SerialLink::SerialLink() = default;
SerialLink::~SerialLink() = default;

void SerialLink::com_rest() {
    port.reset();
    path.clear();
}

void SerialLink::com_init(const QString& devicePath, int baud) {
    // Dropping the old line first frees the device for reopening; a failed open then leaves the
    // link closed.
    com_rest();
    auto line = std::make_unique<QSerialPort>(devicePath);
    if (!line->open(QIODevice::ReadWrite))
        return;
    line->setBaudRate(baud);
    line->setDataBits(QSerialPort::Data8);
    line->setParity(QSerialPort::NoParity);
    line->setStopBits(QSerialPort::OneStop);
    line->setFlowControl(QSerialPort::NoFlowControl);
    port = std::move(line);
    path = devicePath;
}

void SerialLink::com_send(const QByteArray& bytes) {
    if (!port || bytes.isEmpty())
        return;
    qint64 written = 0;
    while (written < bytes.size()) {
        // The port may accept fewer bytes than offered, so the next pass resumes after those
        // already taken.
        const qint64 n = port->write(bytes.constData() + written, bytes.size() - written);
        if (n < 0)
            return;
        written += n;
    }
    while (port->bytesToWrite() > 0)
        if (!port->waitForBytesWritten(1000))
            return;
}

bool SerialLink::isOpen() const {
    return port && port->isOpen();
}

QString SerialLink::devicePath() const {
    return isOpen() ? path : QString();
}

void WriteSerialOnce(const QString& devicePath, int baud, const QByteArray& bytes) {
    QSerialPort line(devicePath);
    // Throws, so nothing after a call to it runs.
    const auto fail = [&](const QString& what) {
        throw Failure(QStringLiteral("%1 %2: %3").arg(what, devicePath, line.errorString()));
    };
    if (!line.open(QIODevice::ReadWrite))
        fail(QStringLiteral("Cannot open"));
    if (!line.setBaudRate(baud) || !line.setDataBits(QSerialPort::Data8) ||
        !line.setParity(QSerialPort::NoParity) || !line.setStopBits(QSerialPort::OneStop) ||
        !line.setFlowControl(QSerialPort::NoFlowControl))
        fail(QStringLiteral("Cannot set up"));
    line.clear(QSerialPort::Output);
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = line.write(bytes.constData() + written, bytes.size() - written);
        if (n < 0)
            fail(QStringLiteral("Cannot write to"));
        written += n;
    }
    while (line.bytesToWrite() > 0)
        if (!line.waitForBytesWritten(3000))
            fail(QStringLiteral("Cannot write to"));
    line.close();
}
