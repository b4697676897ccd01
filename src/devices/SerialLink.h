#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QSerialPort;

// One serial line kept open between sends, as the display's serial library does. Every failure
// (missing device, port taken by another program) is silent: a device that cannot be reached
// must never stop a sale.
class SerialLink {
  public:
    SerialLink();
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void com_rest();                                    // drops the open line, if any
    void com_init(const QString& devicePath, int baud); // opens the line at that speed, 8N1
    void com_send(const QByteArray& bytes);             // writes the bytes in order before returning
    bool isOpen() const;
    QString devicePath() const; // of the open line; empty when closed

  private:
    std::unique_ptr<QSerialPort> port;
    QString path;
};

// Opens a serial line for one message: the device at that speed, 8N1, no flow control; empties
// its output buffer, writes the bytes, waits until they are out and closes the line. Throws Failure
// with the reason when the line cannot be opened or written.
void WriteSerialOnce(const QString& devicePath, int baud, const QByteArray& bytes);
