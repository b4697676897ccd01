/*
 * Runs a piece of work on a second thread while the caller waits in an event loop of its own.
 * Settings and connection details are first copied into plain values on the calling thread; the
 * worker thread then builds its own TerminalContext and connections from them. Prompter calls
 * travel back through RelayPrompter, which needs that event loop running to be answered. An
 * exception travels back as an exception_ptr and is thrown again once the thread has ended.
 */
#include "WorkerTerminal.h"

#include "TerminalContext.h"
#include "config/Failure.h"
#include "data/ServerWatch.h"
#include "data/Sql.h"

#include <QEventLoop>
#include <QSqlError>
#include <QThread>
#include <exception>

namespace {

// Qt allows a QSqlDatabase to be used only from the thread that created it, so the worker gets
// these plain values and never the caller's connection.
struct ConnectionCopy {
    QString databaseName, hostName, userName, password, connectOptions;
    int port = -1;
    bool open = false;

    explicit ConnectionCopy(const QSqlDatabase& db)
        : databaseName(db.databaseName()), hostName(db.hostName()), userName(db.userName()),
          password(db.password()), connectOptions(db.connectOptions()), port(db.port()), open(db.isOpen()) {}

    // Sets db up as the copied connection; opens it too unless told otherwise.
    void openOn(QSqlDatabase db, bool openNow = true) const {
        // A connection that was closed on the calling side is left untouched, neither set up nor
        // opened.
        if (!open)
            return;
        db.setDatabaseName(databaseName);
        db.setHostName(hostName);
        db.setUserName(userName);
        db.setPassword(password);
        db.setPort(port);
        db.setConnectOptions(connectOptions);
        if (openNow && !db.open())
            throw Failure(db.lastError().text());
    }
};

// What the worker terminal takes over from the screen's, copied in and out alike.
template <typename From, typename To> void copyState(const From& from, To& to) {
    to.HomeDir = from.HomeDir;
    to.IniFilePath = from.IniFilePath;
    to.DirectoryDbName = from.DirectoryDbName;
    to.Settings = from.Settings;
    to.TerminalShop = from.TerminalShop;
    to.ShopOpts = from.ShopOpts;
    to.Shift = from.Shift;
    to.LoginCashier = from.LoginCashier;
    to.Mode = from.Mode;
    to.DemoData = from.DemoData;
    to.BeforeUploadStep = from.BeforeUploadStep;
    to.AfterDownloadRow = from.AfterDownloadRow;
    to.BeforeDownMark = from.BeforeDownMark;
}

// Holds the copied fields between the two threads, so the worker thread doesn't read them from the
// caller's context. A field added to copyState has to be added here as well.
struct TerminalState {
    QString HomeDir, IniFilePath, DirectoryDbName;
    ProgramSettings Settings;
    TerminalShopInfo TerminalShop;
    ShopOptions ShopOpts;
    ShiftState Shift;
    CashierInfo LoginCashier;
    WorkMode Mode = WorkMode::OffNet;
    bool DemoData = false;
    std::function<void(const QString&, const QString&)> BeforeUploadStep;
    std::function<void(const QString&, qint64)> AfterDownloadRow;
    std::function<void(const QString&)> BeforeDownMark;
};

// Hands every call over to the prompter of the calling thread and waits for it.
class RelayPrompter : public Prompter {
  public:
    RelayPrompter(Prompter* target, QObject* targetThread) : target(target), targetThread(targetThread) {}
    Answer show(const Message& message) override {
        // The reply when there is no target to ask, as relay then does nothing.
        Answer answer = Answer::Ok;
        relay([&] { answer = target->show(message); });
        return answer;
    }
    void busyBegin(const QString& text) override {
        relay([&] { target->busyBegin(text); });
    }
    void busyEnd() override {
        relay([&] { target->busyEnd(); });
    }
    void busyProgress(const QString& line) override {
        relay([&] { target->busyProgress(line); });
    }

  private:
    // The blocking connection holds the worker until the call has run, which is why the lambdas
    // may refer to locals such as answer. It must be used from the worker thread only: called on
    // the target's own thread it would wait for itself forever.
    template <typename Call> void relay(Call call) {
        if (target)
            QMetaObject::invokeMethod(targetThread, call, Qt::BlockingQueuedConnection);
    }
    Prompter* target;
    // An object living in the calling thread, not a QThread; Qt runs the relayed call in the
    // thread this object belongs to.
    QObject* targetThread;
};

} // namespace

void RunOnWorkerTerminal(TerminalContext& ctx, const std::function<void(TerminalContext& worker)>& work,
                         WorkerServer serverUse) {
    const ConnectionCopy local(ctx.dm.conClient()), server(ctx.dm.conServer());
    // Made here so that it belongs to the calling thread. Like relay, state and failure it has to
    // outlive the worker, which uses them by reference.
    QObject callingThread;
    RelayPrompter relay(ctx.prompter, &callingThread);
    std::exception_ptr failure;

    TerminalState state; // read before the calling thread runs events again
    copyState(ctx, state);
    QThread* thread = QThread::create([&] {
        try {
            // Local to the thread function, so the worker's context is built and destroyed on the
            // worker thread, also when work throws.
            TerminalContext worker;
            worker.prompter = &relay;
            copyState(state, worker);
            local.openOn(worker.dm.conClient());
            // Each SQLite connection keeps its own durability setting.
            if (local.open)
                ExecOrThrow(worker.dm.conClient(), QStringLiteral("PRAGMA synchronous=FULL"));
            server.openOn(worker.dm.conServer(), serverUse == WorkerServer::Open);
            WatchServerAnswers(worker.dm.conServer(), worker.Settings.ServerAnswerTimeout());
            work(worker);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so whatever was
            // thrown is kept for the caller.
            failure = std::current_exception();
        }
    });
    QEventLoop waiting;
    // Connected before the start, so a thread that ends at once is not missed: its signal is
    // queued for this thread and ends the loop as soon as exec runs.
    QObject::connect(thread, &QThread::finished, &waiting, &QEventLoop::quit);
    thread->start();
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    // finished is emitted just before the thread really ends, and a QThread must not be deleted
    // while it still runs.
    thread->wait();
    delete thread;
    if (failure)
        std::rethrow_exception(failure);
}
