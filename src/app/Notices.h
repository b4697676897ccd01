#pragma once

#include "data/RecordSet.h"

#include <QList>
#include <QString>

struct TerminalContext;

struct NoticeItem {
    QString AfficheNo;
    QString subject; // blanks around it removed
};

// Head office's notices dated at most 15 days before the server's today (later dates included),
// in the order the server returns them. Linked-net only: off-net there are none.
QList<NoticeItem> RecentNotices(TerminalContext& ctx);

// The whole notice, empty when off-net, without a number or not found.
RecordSet ReadNotice(TerminalContext& ctx, const QString& afficheNo);
