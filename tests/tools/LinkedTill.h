#pragma once

#include "TillLogins.h"
#include "app/Startup.h"
#include "bill/Bill.h"
#include "sale/SaleFixture.h"
#include "terminal/Connections.h"

#include <stdexcept>

// The demonstration terminal, cashier 001 logged in, linked-net on a demonstration book of its
// own (made with the stem) through a login of the book's till role for shop S001.
struct LinkedTill : TerminalFixture {
    QString book, login;
    const QString password;
    LinkedTill(const QString& stem, const QString& tillPassword)
        : TerminalFixture(true), password(tillPassword) {
        InitShopInfo(*ctx);
        ctx->LoginCashier.CashierNo = "1111000001";
        ctx->LoginCashier.CashierName = "Solvad";
        PgCluster::ClearAccountInfo();
        book = PgCluster::CreateBook(stem, true, true);
        login = PgCluster::UniqueName("till").toLower();
        if (AddTillLogin(PgCluster::Info(), book, "S001", login, password) != 0)
            throw std::runtime_error("add-till-login failed");
        if (!ConnectServer(*ctx, PgCluster::ServerName(), login, password))
            throw std::runtime_error("the till login cannot connect");
        ctx->Mode = WorkMode::LinkedNet;
    }
    ~LinkedTill() {
        ctx.reset();
        PgCluster::DropDatabase(book);
    }
    // A bill of one line of water at the price and quantity, with its tenders, not yet saved.
    SaleBill waterBill(double price, const Tenders& tenders, double quantity = 1) {
        SaleBill bill;
        OpenSaleBill(*ctx, bill);
        if (!SetdtsMainValue(*ctx, bill))
            throw std::runtime_error("no bill number");
        ScriptedChooser chooser;
        int serialNo = 1;
        ScanGoods(*ctx, "6901234567892", serialNo, bill, 100, price, quantity, chooser);
        CalcBillTotals(*ctx, bill);
        SetTenders(*ctx, bill, tenders);
        return bill;
    }
    // A session of head office (the cluster's administrator) on the till's book.
    std::unique_ptr<TemporaryServerConnection> headOfficeSession() const {
        auto session = std::make_unique<TemporaryServerConnection>(PgCluster::Login(PgCluster::Info(), book));
        if (!session->open())
            throw std::runtime_error("no connection of head office");
        return session;
    }
};
