#include "DirectoryLookup.h"

#include "RecordSet.h"
#include "ServerAddress.h"
#include "app/TerminalContext.h"
#include "config/Failure.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

constexpr qint64 maxDirectoryFileBytes = 64 * 1024;

struct Directory {
    QString prefix;
    QString addressElement; // "ip" or "ip2"
    QString url;
};

const QString prefixA = QStringLiteral("Dulvex.");
const QString prefixB = QStringLiteral("Tavixlo.");

Directory chooseDirectory(const TerminalContext& ctx, const QString& name) {
    if (name.endsWith(prefixA))
        return {prefixA, QStringLiteral("ip2"), ctx.Settings.DirectoryAUrl};
    if (name.startsWith(prefixA))
        return {prefixA, QStringLiteral("ip"), ctx.Settings.DirectoryAUrl};
    if (name.endsWith(prefixB))
        return {prefixB, QStringLiteral("ip2"), ctx.Settings.DirectoryBUrl};
    return {prefixB, QStringLiteral("ip"), ctx.Settings.DirectoryBUrl};
}

QString lookupName(const QString& name) {
    if (name.endsWith(prefixA))
        return name.left(name.size() - prefixA.size());
    if (name.endsWith(prefixB))
        return name.left(name.size() - prefixB.size());
    return name;
}

} // namespace

bool DirectoryFile::Parse(const QByteArray& xml, DirectoryFile& out) {
    QXmlStreamReader reader(xml);
    DirectoryFile file;
    if (!reader.readNextStartElement())
        return false;
    while (reader.readNextStartElement()) {
        const QString element = reader.name().toString();
        const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        if (element == QLatin1String("ip"))
            file.ip = text;
        else if (element == QLatin1String("ip2"))
            file.ip2 = text;
        else if (element == QLatin1String("dbname"))
            file.dbname = text;
        else if (element == QLatin1String("sa"))
            file.sa = text;
        else if (element == QLatin1String("password"))
            file.password = text;
    }
    // Read to the end so that a document broken after the values still counts as malformed.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return false;
    out = file;
    return true;
}

bool FetchSmallDocument(const QUrl& url, int timeoutSeconds, qint64 maxBytes, QByteArray& body) {
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutSeconds * 1000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QByteArray received;
    bool tooBig = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        received += reply->readAll();
        if (received.size() > maxBytes) {
            tooBig = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutSeconds * 1000);
    if (!reply->isFinished())
        loop.exec();
    received += reply->readAll();
    const bool ok = !tooBig && reply->error() == QNetworkReply::NoError && received.size() <= maxBytes;
    reply->deleteLater();
    if (ok)
        body = received;
    return ok;
}

bool ResolveDirectoryName(TerminalContext& ctx, const QString name, QString& database, QString& login,
                          QString& password, QString& server) {
    ctx.DirectoryDbName.clear();
    server = name;
    if (!name.startsWith(prefixA) && !name.startsWith(prefixB))
        return true;

    const Directory directory = chooseDirectory(ctx, name);
    QByteArray xml;
    DirectoryFile file;
    if (!FetchSmallDocument(QUrl(directory.url), ctx.Settings.DirectoryTimeout, maxDirectoryFileBytes, xml) ||
        !DirectoryFile::Parse(xml, file))
        return false;
    const QString address = directory.addressElement == QLatin1String("ip2") ? file.ip2 : file.ip;

    RecordSet account;
    try {
        TemporaryServerConnection dir(ServerLogin{address, file.sa, file.password, file.dbname,
                                                  ctx.Settings.ServerConnectTimeout,
                                                  ctx.Settings.ServerCommandTimeout});
        if (!dir.open())
            return false;
        account = RecordSet::Open(dir.db(),
                                  QStringLiteral("SELECT IP, DBName, DBPSW FROM JBUser WHERE DnsName = ?"),
                                  {lookupName(name)});
    } catch (const Failure&) {
        return false;
    }
    if (account.isEmpty())
        return true;

    const QString hostedDatabase = account.value(0, QStringLiteral("DBName")).toString();
    const QString ownServer = account.value(0, QStringLiteral("IP")).toString();
    if (!hostedDatabase.isEmpty()) {
        if (password != account.value(0, QStringLiteral("DBPSW")).toString())
            return false;
        server = address;
        ctx.DirectoryDbName = hostedDatabase;
        database = hostedDatabase;
        login = file.sa;
        password = file.password;
    } else if (!ownServer.isEmpty()) {
        server = ownServer;
    }
    return true;
}
