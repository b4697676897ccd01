#pragma once

#include "AdminProcess.h"

#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>
#include <map>

// The key=value figures of a simulator run's last line of its own (the server's warnings may
// follow it).
inline std::map<QString, QString> figuresOf(const AdminRun& run) {
    std::map<QString, QString> figures;
    const QStringList lines = run.out.split('\n').filter(QRegularExpression("^tills="));
    if (lines.isEmpty())
        return figures;
    for (const QString& pair : lines.last().split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            figures[pair.left(equals)] = pair.mid(equals + 1);
    }
    return figures;
}

// What every sound run says: its tills all started, nothing lost or doubled, the cards exact, no
// problem shown.
inline void expectSound(std::map<QString, QString>& figures, const char* tills = "4") {
    EXPECT_EQ(figures["started"], tills);
    EXPECT_EQ(figures["lost"], "0");
    EXPECT_EQ(figures["doubled"], "0");
    EXPECT_EQ(figures["lines_lost"], "0");
    EXPECT_EQ(figures["cards_exact"], "1");
    EXPECT_EQ(figures["problems"], "0");
}
