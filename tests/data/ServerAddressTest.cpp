/*
 * Checks how a server name from the settings is split into host and port, with blanks at the ends
 * dropped and a comma between the servers of a list.
 */
#include "data/ServerAddress.h"

#include <gtest/gtest.h>

#include <QList>

TEST(ServerAddress, ServerNamesGiveHostAndPort) {
    struct Case {
        QString name, host;
        int port; // -1: the driver's default
    };
    // A port is split off only if it is a valid number: 70000 is above 65535, so db01:70000 stays
    // whole as the host. IPv6 addresses contain colons themselves, so ::1 is never split and a
    // port needs brackets, as in [::1]:5433.
    const QList<Case> cases{
        {"", "localhost", -1},
        {".", "localhost", -1},
        {"(local)", "localhost", -1},
        {"db01", "db01", -1},
        {"db01:5433", "db01", 5433},
        {" 10.0.0.7:6000 ", "10.0.0.7", 6000},
        {"db01:notaport", "db01:notaport", -1},
        {"db01:70000", "db01:70000", -1},
        {"/var/run/postgresql", "/var/run/postgresql", -1},
        {"[::1]:5433", "::1", 5433},
        {"[::1]", "::1", -1},
        {"[fe80::1%eth0]:6000", "fe80::1%eth0", 6000},
        {"::1", "::1", -1},
        {"2001:db8::7", "2001:db8::7", -1},
    };
    for (const Case& c : cases) {
        const ServerAddress a = ServerAddress::Parse(c.name);
        EXPECT_EQ(a.host, c.host) << c.name.toStdString();
        EXPECT_EQ(a.port, c.port) << c.name.toStdString();
    }
}

TEST(ServerAddress, ABookWithStandbysListsEveryServer) {
    const QList<ServerAddress> servers = ServerAddress::ParseList(" db1:5432, [::1]:6000,db3 ");
    ASSERT_EQ(servers.size(), 3);
    EXPECT_EQ(servers[0].host, "db1");
    EXPECT_EQ(servers[0].port, 5432);
    EXPECT_EQ(servers[1].host, "::1");
    EXPECT_EQ(servers[1].port, 6000);
    EXPECT_EQ(servers[2].host, "db3");
    EXPECT_EQ(servers[2].port, -1);
    EXPECT_EQ(ServerAddress::ParseList("").size(), 1); // this machine
}
