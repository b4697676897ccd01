-- Goods lookup of the linked-net sale: the first of five searches that finds anything wins.
-- Stopped goods are never returned. SelectType is reserved; the terminal sends 0.
CREATE OR REPLACE FUNCTION P_QTSelectGoods(Goods TEXT, SelectType INTEGER)
RETURNS TABLE (ReturnType TEXT, GoodsNo TEXT, BarCode TEXT, GoodsCode TEXT, GoodsName TEXT, ProduceArea TEXT,
               ProduceName TEXT, Model TEXT, BaseUnit TEXT, MinSPrice DOUBLE PRECISION,
               SRefPrice DOUBLE PRECISION, CostPrice DOUBLE PRECISION, MemberPrice DOUBLE PRECISION,
               StoreFlag INTEGER, DiscountFlag INTEGER, UnitRate DOUBLE PRECISION)
LANGUAGE plpgsql STABLE AS $$
DECLARE
    pattern TEXT := '%' || replace(replace(replace(Goods, '\', '\\'), '%', '\%'), '_', '\_') || '%';
BEGIN
    RETURN QUERY SELECT 'Main bar code'::TEXT, g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
        g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
        g.DiscountFlag, 1::DOUBLE PRECISION
        FROM JBGoods g WHERE g.BarCode = Goods AND COALESCE(g.StopFlag, 0) = 0;
    IF FOUND THEN RETURN; END IF;

    RETURN QUERY SELECT 'Affiliated Bar Code'::TEXT, g.GoodsNo, b.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
        g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
        g.DiscountFlag,
        CASE b.UnitType WHEN 0 THEN 1::DOUBLE PRECISION
                        WHEN 1 THEN 1 / NULLIF(g.SmallUnitQty, 0)
                        ELSE g.BigUnitQty END
        FROM JBGoodsBarCode b JOIN JBGoods g ON g.GoodsNo = b.GoodsNo
        WHERE b.BarCode = Goods AND COALESCE(g.StopFlag, 0) = 0 AND b.UnitType IN (0, 1, 2);
    IF FOUND THEN RETURN; END IF;

    RETURN QUERY SELECT 'Code'::TEXT, g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
        g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
        g.DiscountFlag, 1::DOUBLE PRECISION
        FROM JBGoods g WHERE g.GoodsCode = Goods AND COALESCE(g.StopFlag, 0) = 0;
    IF FOUND THEN RETURN; END IF;

    RETURN QUERY SELECT 'Name'::TEXT, g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
        g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
        g.DiscountFlag, 1::DOUBLE PRECISION
        FROM JBGoods g WHERE g.GoodsName = Goods AND COALESCE(g.StopFlag, 0) = 0;
    IF FOUND THEN RETURN; END IF;

    RETURN QUERY SELECT 'Proximity '::TEXT, g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea,
        g.ProduceName, g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag,
        g.DiscountFlag, 1::DOUBLE PRECISION
        FROM JBGoods g
        WHERE (g.BarCode ILIKE pattern OR g.GoodsCode ILIKE pattern OR g.GoodsName ILIKE pattern)
          AND COALESCE(g.StopFlag, 0) = 0;
END;
$$;
