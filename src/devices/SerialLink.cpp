#include "SerialLink.h"

#include <QSerialPort>

SerialLink::SerialLink() = default;
SerialLink::~SerialLink() = default;

void SerialLink::com_rest() {
    port.reset();
}

void SerialLink::com_init(const QString& devicePath, int baud) {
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
}

void SerialLink::com_send(const QByteArray& bytes) {
    if (!port || bytes.isEmpty())
        return;
    qint64 written = 0;
    while (written < bytes.size()) {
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
