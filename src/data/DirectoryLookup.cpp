#include "DirectoryLookup.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// The text of the element just started. Child elements are skipped by counting depth, never by
// recursion, so a deeply nested file cannot exhaust the stack; their text does not count.
QString ownText(QXmlStreamReader& reader) {
    QString text;
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth == 1)
                text += reader.text();
            break;
        default:
            break;
        }
    }
    return text.trimmed();
}

} // namespace

bool DirectoryFile::Parse(const QByteArray& xml, DirectoryFile& out) {
    QXmlStreamReader reader(xml);
    DirectoryFile file;
    if (!reader.readNextStartElement())
        return false;
    while (reader.readNextStartElement()) {
        const QString element = reader.name().toString();
        const QString text = ownText(reader);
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
    // In 64 bits and clamped: a huge setting must not overflow into "no time-out".
    const int timeoutMs = int(std::clamp<qint64>(timeoutSeconds, 1, 24 * 3600) * 1000);
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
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
    deadline.start(timeoutMs);
    // Keyboard and mouse wait until the fetch is over: the screen behind must not act meanwhile.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    received += reply->readAll();
    const bool ok = !tooBig && reply->error() == QNetworkReply::NoError && received.size() <= maxBytes;
    reply->deleteLater();
    if (ok)
        body = received;
    return ok;
}
