#pragma once

#include <QByteArray>
#include <QTcpServer>

// Serves one fixed body for every request on 127.0.0.1, optionally after a delay or never.
class LocalHttpServer : public QTcpServer {
  public:
    QByteArray body;
    int status = 200;
    int delayMs = 0;
    bool silent = false; // accept and never answer
    int requests = 0;

    LocalHttpServer();
    QString url(const QString& path) const;

  protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
