/*
 * Stands in for the user in tests: messages and progress are kept in order for later checks, and
 * questions are answered from a queue.
 */
#pragma once

#include "data/Prompter.h"

#include <QList>
#include <QStringList>

// Records every message and answers Yes/No questions from a script (No when the script is empty).
class ScriptedPrompter : public Prompter {
  public:
    QList<Message> shown;
    QList<Answer> answers;
    QStringList busyTexts;
    QStringList progressLines;

    Answer show(const Message& message) override {
        shown.append(message);
        // Plain messages get Ok without using up a scripted answer, so answers needs entries for
        // the Yes/No questions alone, in the order they come.
        if (!message.yesNo)
            return Answer::Ok;
        return answers.isEmpty() ? Answer::No : answers.takeFirst();
    }
    void busyBegin(const QString& text) override { busyTexts.append(text); }
    void busyEnd() override {}
    void busyProgress(const QString& line) override { progressLines.append(line); }

    QStringList texts() const {
        QStringList out;
        for (const Message& m : shown)
            out.append(m.text);
        return out;
    }
};
