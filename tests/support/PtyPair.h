#pragma once

#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>

// A pseudo-terminal pair made by socat: the device's end stands in for a serial port, the test
// reads what arrives at the other end.
struct PtyPair {
    QTemporaryDir dir;
    QProcess socat;
    QString displayEnd = dir.filePath("display"), readerEnd = dir.filePath("reader");
    QSerialPort reader;

    PtyPair() {
        socat.start("socat", {"pty,raw,echo=0,link=" + displayEnd, "pty,raw,echo=0,link=" + readerEnd});
        for (int i = 0; i < 100 && !(QFile::exists(displayEnd) && QFile::exists(readerEnd)); ++i)
            QThread::msleep(20);
        reader.setPortName(readerEnd);
        reader.open(QIODevice::ReadOnly);
    }
    ~PtyPair() {
        reader.close();
        socat.kill();
        socat.waitForFinished();
    }
    QByteArray read(int expected) {
        QByteArray got;
        for (int i = 0; i < 50 && got.size() < expected; ++i)
            if (reader.waitForReadyRead(100) || reader.bytesAvailable())
                got += reader.readAll();
        reader.waitForReadyRead(50); // anything beyond what was expected
        return got + reader.readAll();
    }
};
