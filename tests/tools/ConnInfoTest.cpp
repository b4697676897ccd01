#include "AdminCommands.h"

#include <gtest/gtest.h>

// The admin tool's libpq connection string as the terminals' ServerName: several hosts each with
// its port (libpq's one port for all, or one each), so a till given the list finds the primary.
TEST(ConnInfo, ServerNameListsEveryHostWithItsPort) {
    const struct {
        const char *conninfo, *serverName;
    } cases[] = {
        {"host=db port=5433 user=u password=p", "db:5433"},
        {"host=db user=u", "db"},
        {"", "localhost"},
        {"host=a,b port=5432,5433 user=u", "a:5432,b:5433"},
        {"host=a,b port=6000", "a:6000,b:6000"},
        {"host=a,b", "a,b"},
        {"host=a,,b port=1,2,3", "a:1,localhost:2,b:3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerConnInfo::Parse(QString::fromLatin1(c.conninfo)).serverName(),
                  QString::fromLatin1(c.serverName))
            << c.conninfo;
}
