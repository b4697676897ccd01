#pragma once

#include <QString>

struct pg_conn;
struct pg_result;

// Several statements sent to the server in one message (one round trip) and their results read
// in order: counts, the rows of each COPY ... TO STDOUT, the ends of the others. A statement that
// fails ends the message there; its error is thrown as a Failure.
class ServerStream {
  public:
    ServerStream(pg_conn* conn, const QString& statements);
    ~ServerStream(); // abandons what is still coming
    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;

    // The first value of the next statement's result (a single-row SELECT), as text.
    QString nextValue();
    // The next statement's rows, one SELECT's result, as text: row r, column c at r * columns + c.
    QStringList nextRows(int& columns);
    // The next statement, which returns no rows (SET, COMMIT).
    void nextCommand();
    // The next statement is a COPY ... TO STDOUT: its rows follow through copyLine.
    void nextCopy();
    // The next row of the COPY begun (its text without the newline, valid until the next call);
    // false at its end.
    bool copyLine(char*& line, int& length);
    // After the last result: the server sent no more.
    void end();
    // The statements whose results were read to their end.
    int statementsRead() const { return done; }
    // Reads past the results up to the end of statement number count (from 1), dropping them: a
    // failed table's, so that the next table's follow.
    void skipTo(int count);
    // A statement failed or the connection was lost: nothing more comes.
    bool broken() const { return finished; }
    // Stops the server sending what is left (a cancel, when stopServer) and reads past it; the
    // transaction the statements ran in is then rolled back. The connection is left ready,
    // unless it was lost.
    void abandon(bool stopServer);

  private:
    pg_result* nextResult();
    void release();
    QString lastError() const;
    pg_conn* conn;
    char* buffer = nullptr;
    bool inCopy = false, finished = false;
    int done = 0;
};
