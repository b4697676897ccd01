#pragma once

#include <QSqlDatabase>
#include <QString>

// The demonstration shop, its staff, goods, member cards, vouchers and settings.
struct DemoShop {
    static constexpr const char* ShopNo = "S001";
    static constexpr const char* StoreNo = "ST01";
};

// Master data of the demonstration shop; into the local file or an account book alike.
void LoadDemoMasterData(QSqlDatabase db);
// What only the server keeps: notices and current stock.
void LoadDemoServerData(QSqlDatabase db);
