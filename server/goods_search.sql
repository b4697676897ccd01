-- Goods lookup of the linked-net sale: the first of five searches that finds anything wins.
-- Stopped goods (StopFlag 1) are never returned. SelectType is reserved; the terminal sends 0.
-- Control characters are no part of a search; a text made only of them finds nothing.
-- The statements run on plans made once per session (a fragment of three or more characters is
-- served by the trigram indexes whatever it is), so a call does not plan them again; a shorter
-- fragment, which those indexes cannot serve, is planned for its own text.
CREATE OR REPLACE FUNCTION P_QTSelectGoods(Goods TEXT, SelectType INTEGER)
RETURNS TABLE (ReturnType TEXT, GoodsNo TEXT, BarCode TEXT, GoodsCode TEXT, GoodsName TEXT, ProduceArea TEXT,
               ProduceName TEXT, Model TEXT, BaseUnit TEXT, MinSPrice DOUBLE PRECISION,
               SRefPrice DOUBLE PRECISION, CostPrice DOUBLE PRECISION, MemberPrice DOUBLE PRECISION,
               StoreFlag INTEGER, DiscountFlag INTEGER, UnitRate DOUBLE PRECISION)
LANGUAGE plpgsql STABLE SET plan_cache_mode = force_generic_plan AS $$
DECLARE
    pattern TEXT;
BEGIN
    Goods := regexp_replace(Goods, '[\u0001-\u001f\u007f-\u009f]', '', 'g');
    IF Goods IS NULL OR Goods = '' THEN RETURN; END IF;

    RETURN QUERY SELECT 'Main bar code'::TEXT, g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
        g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
        g.DiscountFlag, 1::DOUBLE PRECISION
        FROM JBGoods g WHERE g.BarCode = Goods AND g.StopFlag IS DISTINCT FROM 1;
    IF FOUND THEN RETURN; END IF;

    -- A pack bar code sells by its pack size: without a positive one it sells nothing.
    RETURN QUERY SELECT 'Affiliated Bar Code'::TEXT, g.GoodsNo, b.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
        g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
        g.DiscountFlag,
        CASE b.UnitType WHEN 0 THEN 1::DOUBLE PRECISION
                        WHEN 1 THEN 1 / g.SmallUnitQty
                        ELSE g.BigUnitQty END
        FROM JBGoodsBarCode b JOIN JBGoods g ON g.GoodsNo = b.GoodsNo
        WHERE b.BarCode = Goods AND g.StopFlag IS DISTINCT FROM 1
          AND (b.UnitType = 0 OR (b.UnitType = 1 AND g.SmallUnitQty > 0) OR (b.UnitType = 2 AND g.BigUnitQty > 0));
    IF FOUND THEN RETURN; END IF;

    RETURN QUERY SELECT 'Code'::TEXT, g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
        g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
        g.DiscountFlag, 1::DOUBLE PRECISION
        FROM JBGoods g WHERE g.GoodsCode = Goods AND g.StopFlag IS DISTINCT FROM 1;
    IF FOUND THEN RETURN; END IF;

    RETURN QUERY SELECT 'Name'::TEXT, g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
        g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
        g.DiscountFlag, 1::DOUBLE PRECISION
        FROM JBGoods g WHERE g.GoodsName = Goods AND g.StopFlag IS DISTINCT FROM 1;
    IF FOUND THEN RETURN; END IF;

    pattern := '%' || replace(replace(replace(Goods, '\', '\\'), '%', '\%'), '_', '\_') || '%';
    IF length(Goods) >= 3 THEN
        RETURN QUERY SELECT 'Proximity '::TEXT, g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
            g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
            g.DiscountFlag, 1::DOUBLE PRECISION
            FROM JBGoods g
            WHERE (g.BarCode ILIKE pattern OR g.GoodsCode ILIKE pattern OR g.GoodsName ILIKE pattern)
              AND g.StopFlag IS DISTINCT FROM 1;
    ELSE
        RETURN QUERY EXECUTE 'SELECT ''Proximity ''::TEXT, g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName,
            g.ProduceArea, g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice,
            g.MemberPrice, g.StoreFlag, g.DiscountFlag, 1::DOUBLE PRECISION
            FROM JBGoods g
            WHERE (g.BarCode ILIKE $1 OR g.GoodsCode ILIKE $1 OR g.GoodsName ILIKE $1)
              AND g.StopFlag IS DISTINCT FROM 1' USING pattern;
    END IF;
END;
$$;
