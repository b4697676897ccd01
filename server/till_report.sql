-- What each till last told the book of itself: head office sees which tills run which program,
-- when each was last seen and which hold bills not yet uploaded. Only the book's owner reads it.
CREATE TABLE IF NOT EXISTS TillReport (TerminalId TEXT PRIMARY KEY, LoginName TEXT NOT NULL, ShopNo TEXT,
    ProgramVersion TEXT NOT NULL, SchemaNeeded INTEGER NOT NULL, Event TEXT NOT NULL,
    ReportedAt TIMESTAMPTZ NOT NULL, BillsWaiting INTEGER NOT NULL, ShiftsWaiting INTEGER NOT NULL);
REVOKE ALL ON TillReport FROM PUBLIC;

-- A till's report at its linked-net start, after an upload and at a hand-over. A till login
-- reports for its own terminal and shop only.
CREATE OR REPLACE FUNCTION ReportTill(Terminal TEXT, Shop TEXT, Version TEXT, Needed INTEGER, Happened TEXT,
    Bills INTEGER, Shifts INTEGER) RETURNS VOID LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    till TillLogin;
BEGIN
    SELECT * INTO till FROM SessionTill();
    IF FOUND AND (till.TerminalId IS DISTINCT FROM Terminal OR till.ShopNo IS DISTINCT FROM Shop) THEN
        RAISE EXCEPTION 'permission denied: the till login [%] reports for its own pos machine only', session_user
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF Terminal IS NULL OR length(Terminal) > 64 OR length(Shop) > 64 OR Version IS NULL
       OR length(Version) > 32 OR Needed IS NULL OR Needed < 0
       OR Happened IS NULL OR Happened NOT IN ('start', 'upload', 'hand-over')
       OR Bills IS NULL OR Bills < 0 OR Shifts IS NULL OR Shifts < 0 THEN
        RAISE EXCEPTION 'The report of the pos machine [%] is not valid', left(Terminal, 64)
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    INSERT INTO TillReport(TerminalId, LoginName, ShopNo, ProgramVersion, SchemaNeeded, Event, ReportedAt,
                           BillsWaiting, ShiftsWaiting)
        VALUES (Terminal, session_user, Shop, Version, Needed, Happened, now(), Bills, Shifts)
        ON CONFLICT (TerminalId) DO UPDATE SET LoginName = EXCLUDED.LoginName, ShopNo = EXCLUDED.ShopNo,
            ProgramVersion = EXCLUDED.ProgramVersion, SchemaNeeded = EXCLUDED.SchemaNeeded,
            Event = EXCLUDED.Event, ReportedAt = EXCLUDED.ReportedAt, BillsWaiting = EXCLUDED.BillsWaiting,
            ShiftsWaiting = EXCLUDED.ShiftsWaiting;
END;
$$;
