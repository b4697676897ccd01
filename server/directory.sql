-- A directory database: the shop accounts reachable by a directory name.
CREATE TABLE IF NOT EXISTS JBUser (DnsName TEXT, IP TEXT, DBName TEXT, DBPSW TEXT);
CREATE UNIQUE INDEX IF NOT EXISTS JBUser_DnsName ON JBUser(DnsName);
