-- The list of account books, in the database named msdb.
SET client_min_messages = warning;
CREATE TABLE IF NOT EXISTS AccountInfo (AccountNo TEXT, DBName TEXT, PosFlag INTEGER);
CREATE UNIQUE INDEX IF NOT EXISTS AccountInfo_Key ON AccountInfo(AccountNo);
