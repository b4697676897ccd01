-- The months whose bills, lines and shift records were moved to an archive book, and to which one.
-- A month is recorded as its move starts and stays until it is brought back.
CREATE TABLE IF NOT EXISTS QTArchivedMonth (Month TEXT PRIMARY KEY, ArchiveBook TEXT NOT NULL,
    ArchivedAt TIMESTAMP NOT NULL);
