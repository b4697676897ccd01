#pragma once

#include <QString>

enum class MessageIcon { Information, Warning, Error, Question };
enum class Answer { Ok, Yes, No, Cancel };

struct Message {
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::Information;
    bool yesNo = false; // a Yes/No question instead of a single OK button
};

// Everything the logic says to the user goes through this interface: the screens show message
// boxes and a busy box, tests record the texts and answer from a script.
class Prompter {
  public:
    virtual ~Prompter() = default;
    virtual Answer show(const Message& message) = 0;
    virtual void busyBegin(const QString& text) = 0;
    virtual void busyEnd() = 0;
    // A line under the busy text telling how far long work has come.
    virtual void busyProgress(const QString& line) { (void)line; }
};

// The progress line of long work: what is moved, how much is done of how much is to come.
inline QString ProgressLine(const QString& what, qint64 done, qint64 total) {
    return QStringLiteral("%1: %2 of %3").arg(what).arg(done).arg(total);
}

// Keeps the busy box up for one scope.
class BusyScope {
  public:
    BusyScope(Prompter* prompter, const QString& text) : prompter(prompter) {
        if (prompter)
            prompter->busyBegin(text);
    }
    ~BusyScope() {
        if (prompter)
            prompter->busyEnd();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    Prompter* prompter;
};
