-- Every downloaded table follows by change numbers, deletions included: a row deleted at head
-- office (or whose key changed) leaves a record of its key, stamped like a change, which the next
-- download of the tills applies. A till then moves only what changed, whatever the table's size.
CREATE TABLE IF NOT EXISTS DownDeleted (DownTable TEXT NOT NULL, KeyValues TEXT[] NOT NULL,
    DownlogNo BIGINT NOT NULL, DownlogXid xid8 NOT NULL);
CREATE INDEX IF NOT EXISTS DownDeleted_Xid ON DownDeleted (DownTable, DownlogXid);
CREATE INDEX IF NOT EXISTS DownDeleted_No ON DownDeleted (DownTable, DownlogNo);

-- The trigger's arguments name the table's key columns, in order.
CREATE OR REPLACE FUNCTION RecordDownDeletion() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
DECLARE
    gone TEXT[];
BEGIN
    SELECT array_agg(to_jsonb(OLD) ->> lower(k) ORDER BY n) INTO gone FROM unnest(TG_ARGV) WITH ORDINALITY AS a(k, n);
    IF TG_OP = 'UPDATE' AND gone IS NOT DISTINCT FROM
        (SELECT array_agg(to_jsonb(NEW) ->> lower(k) ORDER BY n) FROM unnest(TG_ARGV) WITH ORDINALITY AS a(k, n)) THEN
        RETURN NULL;
    END IF;
    INSERT INTO DownDeleted(DownTable, KeyValues, DownlogNo, DownlogXid)
        VALUES (TG_TABLE_NAME, gone, nextval('DownLogSeq'), pg_current_xact_id());
    RETURN NULL;
END;
$$;

DO $$
DECLARE
    t RECORD;
BEGIN
    FOR t IN SELECT * FROM (VALUES ('jbstore', ARRAY['StoreNo'], FALSE), ('jbemployee', ARRAY['EmployeeNo'], FALSE),
                                   ('jbgoodstype', ARRAY['GoodsTypeNo'], TRUE), ('jbgoods', ARRAY['GoodsNo'], FALSE),
                                   ('qtvoucher', ARRAY['VoucherNo'], FALSE), ('qtshop', ARRAY['ShopNo'], FALSE),
                                   ('qtshoptem', ARRAY['ShopTemNo'], FALSE), ('qtcards', ARRAY['CardNo'], FALSE),
                                   ('qtcashier', ARRAY['CashierNo'], FALSE),
                                   ('jbgoodsbarcode', ARRAY['BarCode'], TRUE),
                                   ('qtcashierright', ARRAY['CashierNo', 'RightID'], TRUE),
                                   ('qtcarddiscount', ARRAY['IntegralNo'], TRUE), ('qtsysset', ARRAY['SysSetNo'], TRUE))
                          AS l(name, keys, stamped_here)
    LOOP
        IF t.stamped_here THEN
            -- Columns without a default: added in the catalogue only, no rewrite of the table.
            IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema()
                           AND table_name = t.name AND column_name = 'downlogno') THEN
                EXECUTE format('ALTER TABLE %I ADD COLUMN DownlogNo BIGINT, ADD COLUMN DownlogXid xid8', t.name);
            END IF;
            EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON %I ((COALESCE(DownlogNo, 0)))', t.name || '_downlog', t.name);
            EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON %I (DownlogXid)', t.name || '_downlogxid', t.name);
            EXECUTE format('DROP TRIGGER IF EXISTS %I ON %I', t.name || '_stamp', t.name);
            EXECUTE format('CREATE TRIGGER %I BEFORE INSERT OR UPDATE ON %I FOR EACH ROW EXECUTE FUNCTION StampDownLogNo()',
                           t.name || '_stamp', t.name);
        END IF;
        EXECUTE format('DROP TRIGGER IF EXISTS %I ON %I', t.name || '_deleted', t.name);
        EXECUTE format('CREATE TRIGGER %I AFTER DELETE OR UPDATE OF %s ON %I FOR EACH ROW '
                       'EXECUTE FUNCTION RecordDownDeletion(%s)', t.name || '_deleted',
                       (SELECT string_agg(quote_ident(lower(k)), ', ') FROM unnest(t.keys) k), t.name,
                       (SELECT string_agg(quote_literal(k), ', ') FROM unnest(t.keys) k));
    END LOOP;
END;
$$;
