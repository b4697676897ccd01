-- A page of the goods lookup of the linked-net sale, for the chooser: the same five searches as
-- P_QTSelectGoods, the first that finds anything wins, and of its hits those after AfterGoodsNo in
-- goods-number order, at most PageSize. The next page starts after the last goods number shown.
-- A fragment's hits are looked for in the next 20,000 goods in number order first; when some are
-- there the page ends with them (it may be short: the next page goes on past them), so the first
-- rows never wait for every hit to be read. Only when there are none is the rest of the catalogue
-- searched, by the trigram indexes for three characters or more. A page of the fragment search is
-- empty only when no hit is left.
CREATE OR REPLACE FUNCTION P_QTSelectGoodsPage(Goods TEXT, SelectType INTEGER, AfterGoodsNo TEXT,
                                               PageSize INTEGER)
RETURNS TABLE (ReturnType TEXT, GoodsNo TEXT, BarCode TEXT, GoodsCode TEXT, GoodsName TEXT, ProduceArea TEXT,
               ProduceName TEXT, Model TEXT, BaseUnit TEXT, MinSPrice DOUBLE PRECISION,
               SRefPrice DOUBLE PRECISION, CostPrice DOUBLE PRECISION, MemberPrice DOUBLE PRECISION,
               StoreFlag INTEGER, DiscountFlag INTEGER, UnitRate DOUBLE PRECISION)
LANGUAGE plpgsql STABLE AS $$
DECLARE
    after TEXT := COALESCE(AfterGoodsNo, '');
    pattern TEXT;
    windowEnd TEXT;
    taken INTEGER;
    search RECORD;
    hit BOOLEAN;
    columns CONSTANT TEXT := 'g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea, g.ProduceName, '
        'g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag, g.DiscountFlag';
BEGIN
    Goods := regexp_replace(Goods, '[\u0001-\u001f\u007f-\u009f]', '', 'g');
    IF Goods IS NULL OR Goods = '' OR PageSize IS NULL OR PageSize <= 0 THEN RETURN; END IF;

    IF EXISTS (SELECT 1 FROM JBGoods g WHERE g.BarCode = Goods AND g.StopFlag IS DISTINCT FROM 1) THEN
        RETURN QUERY EXECUTE 'SELECT ''Main bar code''::TEXT, ' || columns || ', 1::DOUBLE PRECISION
            FROM JBGoods g WHERE g.BarCode = $1 AND g.StopFlag IS DISTINCT FROM 1 AND g.GoodsNo > $2
            ORDER BY g.GoodsNo LIMIT $3' USING Goods, after, PageSize;
        RETURN;
    END IF;

    -- A pack bar code sells by its pack size: without a positive one it sells nothing.
    IF EXISTS (SELECT 1 FROM JBGoodsBarCode b JOIN JBGoods g ON g.GoodsNo = b.GoodsNo
               WHERE b.BarCode = Goods AND g.StopFlag IS DISTINCT FROM 1
                 AND (b.UnitType = 0 OR (b.UnitType = 1 AND g.SmallUnitQty > 0)
                      OR (b.UnitType = 2 AND g.BigUnitQty > 0))) THEN
        RETURN QUERY SELECT 'Affiliated Bar Code'::TEXT, g.GoodsNo, b.BarCode, g.GoodsCode, g.GoodsName,
            g.ProduceArea, g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice,
            g.MemberPrice, g.StoreFlag, g.DiscountFlag,
            CASE b.UnitType WHEN 0 THEN 1::DOUBLE PRECISION
                            WHEN 1 THEN 1 / g.SmallUnitQty
                            ELSE g.BigUnitQty END
            FROM JBGoodsBarCode b JOIN JBGoods g ON g.GoodsNo = b.GoodsNo
            WHERE b.BarCode = Goods AND g.StopFlag IS DISTINCT FROM 1 AND g.GoodsNo > after
              AND (b.UnitType = 0 OR (b.UnitType = 1 AND g.SmallUnitQty > 0) OR (b.UnitType = 2 AND g.BigUnitQty > 0))
            ORDER BY g.GoodsNo LIMIT PageSize;
        RETURN;
    END IF;

    FOR search IN SELECT * FROM (VALUES ('goodscode', 'Code'), ('goodsname', 'Name')) AS v(col, label) LOOP
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM JBGoods g WHERE g.%I = $1 AND g.StopFlag IS DISTINCT FROM 1)',
                       search.col) INTO hit USING Goods;
        IF hit THEN
            RETURN QUERY EXECUTE format('SELECT %L::TEXT, %s, 1::DOUBLE PRECISION FROM JBGoods g
                WHERE g.%I = $1 AND g.StopFlag IS DISTINCT FROM 1 AND g.GoodsNo > $2
                ORDER BY g.GoodsNo LIMIT $3', search.label, columns, search.col) USING Goods, after, PageSize;
            RETURN;
        END IF;
    END LOOP;

    pattern := '%' || replace(replace(replace(Goods, '\', '\\'), '%', '\%'), '_', '\_') || '%';
    -- The next 20,000 goods in number order: a common fragment fills its page among them.
    SELECT w.GoodsNo INTO windowEnd FROM JBGoods w WHERE w.GoodsNo > after ORDER BY w.GoodsNo OFFSET 19999 LIMIT 1;
    RETURN QUERY EXECUTE 'SELECT ''Proximity ''::TEXT, ' || columns || ', 1::DOUBLE PRECISION
        FROM JBGoods g WHERE g.GoodsNo > $2 AND ($3::TEXT IS NULL OR g.GoodsNo <= $3)
          AND (g.BarCode ILIKE $1 OR g.GoodsCode ILIKE $1 OR g.GoodsName ILIKE $1)
          AND g.StopFlag IS DISTINCT FROM 1
        ORDER BY g.GoodsNo LIMIT $4' USING pattern, after, windowEnd, PageSize;
    GET DIAGNOSTICS taken = ROW_COUNT;
    IF taken > 0 OR windowEnd IS NULL THEN RETURN; END IF;
    -- None in the window: the page from past it, planned for this very text so that the trigram
    -- indexes serve it.
    RETURN QUERY EXECUTE format('SELECT ''Proximity ''::TEXT, %s, 1::DOUBLE PRECISION
        FROM JBGoods g WHERE g.GoodsNo > %L
          AND (g.BarCode ILIKE %L OR g.GoodsCode ILIKE %L OR g.GoodsName ILIKE %L)
          AND g.StopFlag IS DISTINCT FROM 1
        ORDER BY g.GoodsNo LIMIT %s', columns, windowEnd, pattern, pattern, pattern, PageSize);
END;
$$;
