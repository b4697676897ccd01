-- Change numbers for the incremental download. Every insert and update of a downloaded table
-- takes the next number and the id of its transaction. Numbers are drawn without any lock, so a
-- transaction may commit after others with higher numbers were read; a download therefore goes
-- on from the oldest transaction that was still open when it read (its snapshot's xmin), never
-- from the highest number it saw. Drawn as the book's owner, so a till's login needs no right to
-- the sequence.
CREATE OR REPLACE FUNCTION StampDownLogNo() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
    NEW.DownlogNo := nextval('DownLogSeq');
    NEW.DownlogXid := pg_current_xact_id();
    RETURN NEW;
END;
$$;
