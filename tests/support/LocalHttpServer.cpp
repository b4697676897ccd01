/*
 * A small HTTP server on the loopback address that answers each connection at most once with the
 * configured status and body, then closes it. Status and body are read when the reply is sent, not
 * when the request arrives.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

LocalHttpServer::LocalHttpServer() {
    // Port 0 lets the system pick a free port, which url() then reads back.
    listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void LocalHttpServer::incomingConnection(qintptr socketDescriptor) {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(socketDescriptor);
    ++requests;
    // A silent server has already counted the connection and keeps it open, so the client runs
    // into its own time-out.
    if (silent)
        return;
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        // With the socket as context, the delayed reply is dropped if the socket is destroyed
        // first.
        QTimer::singleShot(delayMs, socket, [this, socket] {
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) +
                               " OK\r\nContent-Type: text/xml\r\n"
                               "Content-Length: " +
                               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
            socket->write(reply + body);
            socket->disconnectFromHost();
        });
    });
}
