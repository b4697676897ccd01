/*
 * Sends a batch of statements through libpq and walks its results strictly in order. The readers
 * for values, rows, commands and COPY starts all go through nextResult, which turns a server error
 * into a Failure after draining the connection. Once nextCopy has succeeded, copyLine has to run
 * until it returns false before another result is read. The count of finished statements lets
 * skipTo pass over a known stretch, and the finished flag tells the destructor whether anything is
 * left to abandon.
 */
#include "ServerStream.h"

#include "config/Failure.h"
#include "data/ServerWatch.h"

#include <QStringList>
#include <libpq-fe.h>

ServerStream::ServerStream(pg_conn* conn, const QString& statements) : conn(conn) {
    ServerCall call(conn);
    if (!conn || !PQsendQuery(conn, statements.toUtf8().constData())) {
        finished = true;
        // Thrown from the constructor, so the destructor does not run for this object.
        throw Failure(lastError());
    }
}

ServerStream::~ServerStream() {
    abandon(true);
}

QString ServerStream::lastError() const {
    const QString text = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("the server connection was lost") : text;
}

void ServerStream::release() {
    if (buffer)
        PQfreemem(buffer);
    buffer = nullptr;
}

// The next statement's result; a failed statement is thrown, and nothing follows it.
pg_result* ServerStream::nextResult() {
    if (finished)
        throw Failure(QStringLiteral("The server sent fewer results than asked for"));
    PGresult* result = nullptr;
    {
        ServerCall call(conn);
        result = PQgetResult(conn);
    }
    if (!result) {
        finished = true;
        throw Failure(PQstatus(conn) == CONNECTION_OK
                          ? QStringLiteral("The server sent fewer results than asked for")
                          : lastError());
    }
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
        // The text belongs to the result, so it is copied before PQclear. The server drops the
        // rest of the message after an error, hence no cancel.
        QString error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
        abandon(false);
        throw Failure(error.isEmpty() ? lastError() : error);
    }
    return result;
}

QString ServerStream::nextValue() {
    int columns = 0;
    const QStringList rows = nextRows(columns);
    return rows.value(0);
}

// Two rows of three columns give six values, the last at 1 * 3 + 2 = 5. SQL null becomes a null
// QString, an empty text an empty one.
QStringList ServerStream::nextRows(int& columns) {
    PGresult* result = nextResult();
    QStringList values;
    columns = PQnfields(result);
    const int rows = PQntuples(result);
    const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
    for (int r = 0; ok && r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values.append(PQgetisnull(result, r, c) ? QString()
                                                    : QString::fromUtf8(PQgetvalue(result, r, c)));
    PQclear(result);
    if (!ok)
        throw Failure(QStringLiteral("The server sent no rows where rows were asked for"));
    ++done;
    return values;
}

void ServerStream::nextCommand() {
    PGresult* result = nextResult();
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok)
        throw Failure(QStringLiteral("The server sent rows where none were asked for"));
    ++done;
}

void ServerStream::nextCopy() {
    PGresult* result = nextResult();
    const bool ok = PQresultStatus(result) == PGRES_COPY_OUT;
    PQclear(result);
    if (!ok)
        throw Failure(QStringLiteral("The server sent no rows where a COPY was asked for"));
    // The statement is not counted yet: copyLine does that at the COPY's end.
    inCopy = true;
}

bool ServerStream::copyLine(char*& line, int& length) {
    release();
    if (!inCopy)
        return false;
    int n = 0;
    {
        ServerCall call(conn);
        n = PQgetCopyData(conn, &buffer, 0);
    }
    if (n > 0) {
        line = buffer;
        // The six bytes "12\tab\n" give length 5.
        length = buffer[n - 1] == '\n' ? n - 1 : n;
        return true;
    }
    inCopy = false;
    if (n == -2) {
        // Read before abandon, whose ROLLBACK replaces the connection's error message.
        const QString error = lastError();
        abandon(false);
        throw Failure(error);
    }
    // The COPY's own end: its status, or its error when the server stopped half-way.
    PGresult* end = nextResult();
    PQclear(end);
    ++done;
    return false;
}

void ServerStream::skipTo(int count) {
    char* line = nullptr;
    int length = 0;
    // With done at 3 inside a COPY and count 6, copyLine's end makes it 4 and two more statements
    // follow. A count already reached reads nothing.
    while (done < count) {
        if (inCopy) {
            while (copyLine(line, length)) {
            }
            continue;
        }
        PGresult* result = nextResult();
        const bool copy = PQresultStatus(result) == PGRES_COPY_OUT;
        PQclear(result);
        if (copy)
            inCopy = true;
        else
            ++done;
    }
}

void ServerStream::end() {
    ServerCall call(conn);
    // libpq takes no new command until PQgetResult has returned null, so this call is needed even
    // when all results were read.
    PGresult* result = PQgetResult(conn);
    if (result) {
        PQclear(result);
        throw Failure(QStringLiteral("The server sent more results than asked for"));
    }
    finished = true;
}

void ServerStream::abandon(bool stopServer) {
    release();
    if (finished)
        return;
    // Set first, so that the destructor does not cancel or roll back a second time.
    finished = true;
    if (PQstatus(conn) != CONNECTION_OK)
        return;
    ServerCall call(conn);
    if (stopServer)
        CancelServerRequest(conn);
    for (;;) {
        if (inCopy) {
            // While COPY rows are pending, PQgetResult would keep returning the COPY state and the
            // loop would not end.
            while (PQgetCopyData(conn, &buffer, 0) > 0)
                release();
            inCopy = false;
        }
        PGresult* result = PQgetResult(conn);
        if (!result)
            break;
        inCopy = PQresultStatus(result) == PGRES_COPY_OUT;
        PQclear(result);
        if (PQstatus(conn) != CONNECTION_OK)
            return;
    }
    // Outside a transaction block this draws only a warning from the server.
    PQclear(PQexec(conn, "ROLLBACK"));
}
