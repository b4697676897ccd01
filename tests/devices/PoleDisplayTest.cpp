/*
 * Checks the bytes that customer displays receive, first as built for each model and then as they
 * arrive on a serial line. A pseudo-terminal takes the place of the line: the program opens one
 * end as its port and the test reads the other. The model and port come from the ini file, and
 * InitPoleDisplay has to run after they change and before ShowOnPoleDisplay sends. A display that
 * is missing, unknown or blocked must never disturb a sale, so those cases expect silence.
 */
#include "devices/PoleDisplay.h"
#include "config/IniFile.h"
#include "support/Fixtures.h"
#include "support/PtyPair.h"

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Joins the messages so that a case can be compared as one run of bytes, whatever the borders
// between messages.
QByteArray joined(const QList<QByteArray>& messages) {
    QByteArray all;
    for (const QByteArray& m : messages)
        all += m;
    return all;
}

// Only writes the ini file; the line itself is opened by a later InitPoleDisplay.
void configure(TerminalFixture& t, const QString& model, const QString& port, const QString& have = "Y") {
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", "HaveScreen", have);
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", "ScreenType", model);
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", "ScreenPort", port);
}

} // namespace

TEST(PoleDisplay, MessagesOfEveryModel) {
    struct Case {
        const char* model;
        int kind;
        double amount;
        QByteArray bytes;
    };
    // The kind picks the label or lamp, and a kind outside 1 to 3 falls back to a neutral form:
    // IC-851B sends TOTAL: 3.00 for 1 but just 3.00 for 7. Amounts have two decimals, so 7 is sent
    // as 7.00. Model names are matched with their case, so led11 gives nothing where LED11 gives a
    // message.
    const QList<Case> cases{
        {"DIY-PDLED8", 1, 12.5, hex("1B7332") + hex("1B514131322E35300D")},
        {"DIY-PDLED8", 2, 12.5, hex("1B7333") + hex("1B514131322E35300D")},
        {"DIY-PDLED8", 9, 12.5, hex("1B7330") + hex("1B514131322E35300D")},
        {"LED11", 3, 12.5, QByteArray(11, ' ') + hex("1B5141202020") + "12.50\r"},
        {"MBI-1828", 2, 8888.88, hex("7E427E") + hex("7E53BACFBCC62020383838382E38387E")},
        {"DIY-PDVFD8CV", 3, 0.5,
         hex("1B7334") + hex("1F5F3232") + hex("1F7332") + hex("1F5031") + hex("1B5141") + "0.50\r"},
        {"LCD-DSP440", 2, 7, hex("1B5141") + "7.00\r"},
        {"IC-851A", 1, 1, hex("0C") + hex("18") + hex("1B0C") + hex("1B730201") + hex("1B5141") + "1.00\r"},
        {"IC-851A", 2, 1, hex("0C") + hex("18") + hex("1B0C") + hex("1B730401") + hex("1B5141") + "1.00\r"},
        {"IC-851A", 3, 1, hex("0C") + hex("18") + hex("1B0C") + hex("1B730501") + hex("1B5141") + "1.00\r"},
        {"IC-851B", 1, 3, hex("0C") + hex("18") + "TOTAL: 3.00"},
        {"IC-851B", 2, 3, hex("0C") + hex("18") + "Gathering: 3.00"},
        {"IC-851B", 3, 3, hex("0C") + hex("18") + "CHANGE: 3.00"},
        {"IC-851B", 7, 3, hex("0C") + hex("18") + "3.00"},
        {"LCD-DSP440", 1, 123456.78, hex("1B5141") + "123456.78\r"}, // wider than eight: sent whole
        {"LED12", 1, 5, {}},
        {"LCD-DSP430", 1, 5, {}},
        {"led11", 1, 5, {}},
    };
    // Compared as hex text, so that a failure prints readable bytes.
    for (const Case& c : cases)
        EXPECT_EQ(joined(PoleDisplayMessages(c.model, c.kind, c.amount)).toHex(' '), c.bytes.toHex(' '))
            << c.model << " kind " << c.kind;
    // The joined comparison above cannot see how the bytes are divided, so the number of messages
    // is checked here.
    EXPECT_EQ(PoleDisplayMessages("DIY-PDVFD8CV", 1, 1).size(), 5);
    EXPECT_EQ(PoleDisplayBaud("LED12"), 2400);
    EXPECT_EQ(PoleDisplayBaud("IC-851B"), 9600);
    EXPECT_EQ(PoleDisplayBaud("LCD-DSP430"), 0);
    // Anything but Com1 to Com4 counts as the first port, even a known name with a blank behind
    // it.
    for (const char* port : {"Com5", "", "COM", "Com2 ", "LPT2"})
        EXPECT_EQ(PolePortNumber(port), 1) << port;
    for (const auto& [port, number] : {std::pair{"Com4", 4}, std::pair{"COM2", 2}, std::pair{"com3", 3},
                                       std::pair{"cOM4", 4}, std::pair{"COM1", 1}})
        EXPECT_EQ(PolePortNumber(port), number) << port;
}

TEST(PoleDisplay, BytesReachTheSerialLine) {
    PtyPair pty;
    ASSERT_TRUE(pty.reader.isOpen());
    TerminalFixture t;
    // The four devices stand for Com1 to Com4 in this order; the second does not exist and serves
    // the missing-device case below.
    t.ctx->Settings.ComDevices = {pty.displayEnd, "/nonexistent/ttyS1", "", ""};
    configure(t, "DIY-PDLED8", "Com7"); // an unknown port name is the first port
    InitPoleDisplay(*t.ctx);
    ShowOnPoleDisplay(*t.ctx, 1, 12.5);
    // Twelve bytes are the two messages together, 3 and 9 long.
    EXPECT_EQ(pty.read(12).toHex(' '), (hex("1B7332") + hex("1B514131322E35300D")).toHex(' '));

    configure(t, "MBI-1828", "Com1");
    InitPoleDisplay(*t.ctx);
    ShowOnPoleDisplay(*t.ctx, 1, 8888.88);
    EXPECT_EQ(pty.read(19).toHex(' '), (hex("7E427E") + hex("7E53BACFBCC62020383838382E38387E")).toHex(' '));

    // No display, an unknown model, a missing device: silence, never an error.
    configure(t, "DIY-PDLED8", "Com1", "N");
    // InitPoleDisplay is not called in between: the line is still open from the MBI-1828, yet the
    // N in the ini file must already keep it silent.
    ShowOnPoleDisplay(*t.ctx, 1, 3);
    configure(t, "Brand-X", "Com1");
    InitPoleDisplay(*t.ctx);
    ShowOnPoleDisplay(*t.ctx, 1, 3);
    // One read after both attempts is enough, as a byte from either would still be waiting here.
    EXPECT_TRUE(pty.read(1).isEmpty());
    configure(t, "LCD-DSP440", "Com2");
    InitPoleDisplay(*t.ctx);
    ShowOnPoleDisplay(*t.ctx, 1, 3);
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

TEST(PoleDisplay, TheTotalSignIsGb2312WhateverTheReceiptCodePage) {
    PtyPair pty;
    ASSERT_TRUE(pty.reader.isOpen());
    TerminalFixture t;
    t.ctx->Settings.ComDevices = {pty.displayEnd, "", "", ""};
    configure(t, "MBI-1828", "Com1");
    InitPoleDisplay(*t.ctx);
    // The code page changes between messages without a new InitPoleDisplay, and the same 19 bytes
    // must come each time.
    for (const char* codePage : {"GB18030", "UTF-8", "CP1252", "BIG5", ""}) {
        t.ctx->Settings.DeviceCodePage = codePage;
        ShowOnPoleDisplay(*t.ctx, 3, 1.5);
        EXPECT_EQ(pty.read(19).toHex(' '),
                  (hex("7E427E") + hex("7E53BACFBCC62020202020312E35307E")).toHex(' '))
            << codePage;
    }
}

TEST(PoleDisplay, PortTakenByAnotherProgramIsSilent) {
    PtyPair pty;
    // QSerialPort opens a port for exclusive use, so the program's own attempt to open the same
    // device fails while holder lives.
    QSerialPort holder(pty.displayEnd);
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    TerminalFixture t;
    t.ctx->Settings.ComDevices = {pty.displayEnd, "", "", ""};
    configure(t, "LCD-DSP440", "Com1");
    InitPoleDisplay(*t.ctx);
    ShowOnPoleDisplay(*t.ctx, 1, 3); // the line did not open: nothing is sent, nothing fails
    EXPECT_TRUE(pty.read(1).isEmpty());
}
