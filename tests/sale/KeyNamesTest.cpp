/*
 * Pins the naming of keys in three layers: one code to its name, modifier bits plus a code to a
 * shortcut text, and a Qt key event to the bits and code that the shortcut text needs. The tests
 * walk tables of inputs and expected results and share no changing state, so they can run in any
 * order. The first one checks a whole range of codes against a generated table, including the
 * codes without a name. The last one feeds the result of VirtualKeyOf straight into ShortcutName,
 * so it covers the way from a Qt key to the text shown.
 */
#include "sale/KeyNames.h"
#include "support/Fixtures.h"

#include <QHash>

namespace {

// One expected row. The table fills it by position, so the order of the members must stay code,
// unshifted, shifted. Two empty names mean that the code has no name.
struct Named {
    int code;
    QString unshifted, shifted;
};

// Every code that has a name, with its name unshifted and shifted.
QList<Named> namedCodes() {
    // Rows written by hand are those that follow no simple sequence; the loops below append the
    // rest. A key that Shift does not change repeats its text. Codes must stay unique, because the
    // test loads the rows into a hash where a later row would silently replace an earlier one.
    QList<Named> named{
        {8, "BackSpace", "BackSpace"},
        {9, "TAB", "TAB"},
        {12, "Clear", "Clear"},
        {13, "Enter", "Enter"},
        {16, "Shift", "Shift"},
        {17, "Ctrl", "Ctrl"},
        {18, "Alt", "Alt"},
        {19, "Pause Break", "Pause Break"},
        {20, "Caps Lock", "Caps Lock"},
        {27, "Esc", "Esc"},
        {32, "Space", "Space"},
        {33, "Page Up", "Page Up"},
        {34, "Page Down", "Page Down"},
        {35, "End", "End"},
        {36, "Home", "Home"},
        {37, "Left Arrow", "Left Arrow"},
        {38, "Up Arrow", "Up Arrow"},
        {39, "Right Arrow", "Right Arrow"},
        {40, "Down Arrow", "Down Arrow"},
        {41, "Select", "Select"},
        {42, "Print", "Print"},
        {43, "Execute", "Execute"},
        {44, "Print Screen", "Print Screen"},
        {45, "Insert", "Insert"},
        {46, "Delete", "Delete"},
        {48, "0", ")"},
        {49, "1", "!"},
        {50, "2", "@"},
        {51, "3", "#"},
        {52, "4", "$"},
        {53, "5", "%"},
        {54, "6", "^"},
        {55, "7", "&"},
        {56, "8", "*"},
        {57, "9", "("},
        {91, "Left Windows", "Left Windows"},
        {92, "Right Windows", "Right Windows"},
        {93, "Applications", "Applications"},
        {106, "*", "*"},
        {107, "+", "+"},
        {109, "-", "-"},
        {110, ".", "."},
        {111, "/", "/"},
        {144, "Num Lock", "Num Lock"},
        {145, "Scroll Lock", "Scroll Lock"},
        {160, "Left Shift", "Left Shift"},
        {161, "Right Shift", "Right Shift"},
        {162, "Left Ctrl", "Left Ctrl"},
        {163, "Right Ctrl", "Right Ctrl"},
        {164, "Left Alt", "Left Alt"},
        {165, "Right Alt", "Right Alt"},
        {186, ";", ":"},
        {187, "=", "+"},
        {188, ",", "<"},
        {189, "-", "_"},
        {190, ".", ">"},
        {191, "/", "?"},
        {192, "`", "~"},
        {219, "[", "{"},
        {220, "\\", "|"},
        {221, "]", "}"},
        {222, "'", "\""},
        {229, "Process", "Process"},
        {246, "Attn", "Attn"},
        {247, "CrSel", "CrSel"},
        {248, "ExSel", "ExSel"},
        {249, "Erase EOF", "Erase EOF"},
        {250, "Play", "Play"},
        {251, "Zoom", "Zoom"},
        {252, "Reserved for future use", "Reserved for future use"},
        {253, "PA1", "PA1"},
        {254, "Clear", "Clear"},
        {304, ")", ")"},
        {305, "!", "!"},
        {306, "@", "@"},
        {307, "#", "#"},
        {308, "$", "$"},
        {309, "%", "%"},
        {310, "^", "^"},
        {311, "&", "&"},
        {312, "*", "*"},
        {313, "(", "("},
        {443, "+", "+"},
    };
    // A letter's code is that of its capital, 65 for A up to 90 for Z. Unshifted it is named in
    // lower case, so 65 gives "a", and "A" with Shift.
    for (char c = 'A'; c <= 'Z'; ++c)
        named.append({c, QString(QLatin1Char(c)).toLower(), QString(QLatin1Char(c))});
    // These ten run from 96 to 105 and ignore Shift: 97 is "1" both ways, whereas 49 turns from
    // "1" into "!".
    for (int d = 0; d <= 9; ++d)
        named.append({96 + d, QString::number(d), QString::number(d)});
    // F1 is 111 + 1 = 112 and F24 is 135, which stays clear of the next named code, 144.
    for (int f = 1; f <= 24; ++f)
        named.append({111 + f, QStringLiteral("F%1").arg(f), QStringLiteral("F%1").arg(f)});
    // The list is built anew on every call; the test below calls this once and keeps the rows in
    // its hash.
    return named;
}

} // namespace

TEST(KeyNames, EveryCodeHasItsNameAndEveryOtherCodeNone) {
    // Keyed by code so that the loop can ask for any number and tell a named code from an unnamed
    // one.
    QHash<int, Named> byCode;
    for (const Named& n : namedCodes())
        byCode.insert(n.code, n);
    // Starts below zero and ends well above 443, the highest named code, so that out-of-range
    // input and the gaps between names are tested too.
    for (int code = -1; code <= 512; ++code) {
        // A code without a row falls back to two empty names, which makes "no name" an expectation
        // of its own. 47, for example, must give an empty text with and without Shift.
        const Named n = byCode.value(code, Named{code, {}, {}});
        EXPECT_EQ(KeyCodeName(false, false, code), n.unshifted) << "code " << code;
        EXPECT_EQ(KeyCodeName(true, false, code), n.shifted) << "code " << code << " shifted";
    }
}

// The second argument is the Caps Lock state, on throughout this test. It inverts what Shift does
// to a letter, so 65 gives "A" alone and "a" with Shift. Digits, punctuation and function keys
// keep following Shift alone: 49 is still "1", and "!" with Shift.
TEST(KeyNames, CapsSwapsTheCaseOfLettersOnly) {
    struct Case {
        bool shifted;
        int code;
        QString name;
    };
    const QList<Case> cases{
        {false, 65, "A"}, {true, 65, "a"}, {false, 90, "Z"},  {true, 90, "z"},
        {false, 49, "1"}, {true, 49, "!"}, {false, 186, ";"}, {false, 116, "F5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyCodeName(c.shifted, true, c.code), c.name) << c.code << (c.shifted ? " shifted" : "");
}

// The state is a sum of bits: 4 is Ctrl, 2 is Alt and 1 is Shift, and the names come out in that
// order. State 5 with code 50 is therefore "Ctrl+Shift+@".
TEST(KeyNames, ShortcutNamesTheModifiersThenTheShiftedKey) {
    struct Case {
        int state, code;
        QString name;
    };
    // Any state from 1 to 7 uses the shifted name of the key, even without the Shift bit: 4 with
    // 49 is "Ctrl+!". A modifier key whose bit is already set is not repeated, so 6 with 17 stays
    // "Ctrl+Alt", but one whose bit is missing goes at the end, as in 3 with 17, "Alt+Shift+Ctrl".
    const QList<Case> cases{
        {0, 116, "F5"},
        {0, 65, "a"},
        {0, 49, "1"},
        {0, 97, "1"},
        {0, 16, "Shift"},
        {0, 17, "Ctrl"},
        {7, 65, "Ctrl+Alt+Shift+A"},
        {7, 16, "Ctrl+Alt+Shift"},
        {7, 17, "Ctrl+Alt+Shift"},
        {7, 18, "Ctrl+Alt+Shift"},
        {6, 116, "Ctrl+Alt+F5"},
        {6, 17, "Ctrl+Alt"},
        {6, 18, "Ctrl+Alt"},
        {6, 16, "Ctrl+Alt+Shift"},
        {5, 16, "Ctrl+Shift"},
        {5, 17, "Ctrl+Shift"},
        {5, 18, "Ctrl+Shift+Alt"},
        {5, 50, "Ctrl+Shift+@"},
        {3, 16, "Alt+Shift"},
        {3, 18, "Alt+Shift"},
        {3, 17, "Alt+Shift+Ctrl"},
        {4, 17, "Ctrl"},
        {4, 49, "Ctrl+!"},
        {4, 65, "Ctrl+A"},
        {4, 16, "Ctrl+Shift"},
        {4, 46, "Ctrl+Delete"},
        {4, 47, "Ctrl+"}, // a key without a name
        {2, 18, "Alt"},
        {2, 186, "Alt+:"},
        {2, 17, "Alt+Ctrl"},
        {1, 16, "Shift"},
        {1, 65, "Shift+A"},
        {1, 49, "Shift+!"},
        {1, 97, "Shift+1"},
        {1, 17, "Shift+Ctrl"},
        // Bits of other state make the name the key's own, unshifted.
        {8, 65, "a"},
        {9, 49, "1"},
        {15, 116, "F5"},
    };
    // State and code go into the message because several rows expect the same text, so the name
    // alone would not identify the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(ShortcutName(c.state, c.code), c.name) << "state " << c.state << " code " << c.code;
}

// Qt reports the character a key produces, so Shift with the 1 key arrives as Key_Exclam.
// VirtualKeyOf has to lead such characters back to the physical key, here 49, and keep Shift as a
// bit of the state.
TEST(KeyNames, QtKeysBecomeTheKeysOfAUsKeyboard) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        VirtualKey expected;
        QString name;
    };
    const auto none = Qt::NoModifier;
    const auto shift = Qt::ShiftModifier;
    const auto ctrl = Qt::ControlModifier;
    const auto alt = Qt::AltModifier;
    const auto pad = Qt::KeypadModifier;
    // The keypad flag picks between two codes for one Qt key: Key_1 is 49, but 97 on the pad, and
    // Key_Asterisk is 106 on the pad but 56 with Shift. Pressing a modifier adds its own bit even
    // when Qt does not report it yet, so Key_Alt with Ctrl held gives 4 + 2 = 6. Meta adds
    // nothing, and a key without a counterpart becomes state 0 and code 0.
    const QList<Case> cases{
        {Qt::Key_A, none, {0, 65}, "a"},
        {Qt::Key_A, shift, {1, 65}, "Shift+A"},
        {Qt::Key_Z, ctrl, {4, 90}, "Ctrl+Z"},
        {Qt::Key_A, Qt::MetaModifier, {0, 65}, "a"},
        {Qt::Key_0, none, {0, 48}, "0"},
        {Qt::Key_9, none, {0, 57}, "9"},
        {Qt::Key_1, ctrl, {4, 49}, "Ctrl+!"},
        {Qt::Key_0, pad, {0, 96}, "0"},
        {Qt::Key_1, pad, {0, 97}, "1"},
        {Qt::Key_9, pad, {0, 105}, "9"},
        {Qt::Key_Asterisk, pad, {0, 106}, "*"},
        {Qt::Key_Plus, pad, {0, 107}, "+"},
        {Qt::Key_Minus, pad, {0, 109}, "-"},
        {Qt::Key_Period, pad, {0, 110}, "."},
        {Qt::Key_Comma, pad, {0, 110}, "."},
        {Qt::Key_Slash, pad, {0, 111}, "/"},
        {Qt::Key_Enter, pad, {0, 13}, "Enter"},
        {Qt::Key_Home, pad, {0, 36}, "Home"},
        {Qt::Key_F1, none, {0, 112}, "F1"},
        {Qt::Key_F5, ctrl | alt, {6, 116}, "Ctrl+Alt+F5"},
        {Qt::Key_F24, none, {0, 135}, "F24"},
        {Qt::Key_Shift, none, {1, 16}, "Shift"},
        {Qt::Key_Shift, shift, {1, 16}, "Shift"},
        {Qt::Key_Control, none, {4, 17}, "Ctrl"},
        {Qt::Key_Control, shift, {5, 17}, "Ctrl+Shift"},
        {Qt::Key_Alt, ctrl, {6, 18}, "Ctrl+Alt"},
        {Qt::Key_Return, none, {0, 13}, "Enter"},
        {Qt::Key_Escape, none, {0, 27}, "Esc"},
        {Qt::Key_Space, none, {0, 32}, "Space"},
        {Qt::Key_PageUp, none, {0, 33}, "Page Up"},
        {Qt::Key_PageDown, none, {0, 34}, "Page Down"},
        {Qt::Key_End, none, {0, 35}, "End"},
        {Qt::Key_Home, none, {0, 36}, "Home"},
        {Qt::Key_Left, none, {0, 37}, "Left Arrow"},
        {Qt::Key_Up, none, {0, 38}, "Up Arrow"},
        {Qt::Key_Right, none, {0, 39}, "Right Arrow"},
        {Qt::Key_Down, none, {0, 40}, "Down Arrow"},
        {Qt::Key_Insert, none, {0, 45}, "Insert"},
        {Qt::Key_Delete, ctrl, {4, 46}, "Ctrl+Delete"},
        {Qt::Key_Backspace, none, {0, 8}, "BackSpace"},
        {Qt::Key_Tab, none, {0, 9}, "TAB"},
        {Qt::Key_Backtab, shift, {1, 9}, "Shift+TAB"},
        {Qt::Key_Clear, pad, {0, 12}, "Clear"},
        {Qt::Key_Pause, none, {0, 19}, "Pause Break"},
        {Qt::Key_CapsLock, none, {0, 20}, "Caps Lock"},
        {Qt::Key_Print, none, {0, 44}, "Print Screen"},
        {Qt::Key_SysReq, alt, {2, 44}, "Alt+Print Screen"},
        {Qt::Key_Super_L, none, {0, 91}, "Left Windows"},
        {Qt::Key_Super_R, none, {0, 92}, "Right Windows"},
        {Qt::Key_Menu, none, {0, 93}, "Applications"},
        {Qt::Key_NumLock, none, {0, 144}, "Num Lock"},
        {Qt::Key_ScrollLock, none, {0, 145}, "Scroll Lock"},
        {Qt::Key_ParenRight, shift, {1, 48}, "Shift+)"},
        {Qt::Key_Exclam, shift, {1, 49}, "Shift+!"},
        {Qt::Key_At, shift, {1, 50}, "Shift+@"},
        {Qt::Key_NumberSign, shift, {1, 51}, "Shift+#"},
        {Qt::Key_Dollar, shift, {1, 52}, "Shift+$"},
        {Qt::Key_Percent, shift, {1, 53}, "Shift+%"},
        {Qt::Key_AsciiCircum, shift, {1, 54}, "Shift+^"},
        {Qt::Key_Ampersand, shift, {1, 55}, "Shift+&"},
        {Qt::Key_Asterisk, shift, {1, 56}, "Shift+*"},
        {Qt::Key_ParenLeft, shift, {1, 57}, "Shift+("},
        {Qt::Key_Semicolon, none, {0, 186}, ";"},
        {Qt::Key_Colon, shift, {1, 186}, "Shift+:"},
        {Qt::Key_Equal, none, {0, 187}, "="},
        {Qt::Key_Plus, shift, {1, 187}, "Shift++"},
        {Qt::Key_Comma, none, {0, 188}, ","},
        {Qt::Key_Less, shift, {1, 188}, "Shift+<"},
        {Qt::Key_Minus, none, {0, 189}, "-"},
        {Qt::Key_Underscore, shift, {1, 189}, "Shift+_"},
        {Qt::Key_Period, none, {0, 190}, "."},
        {Qt::Key_Greater, shift, {1, 190}, "Shift+>"},
        {Qt::Key_Slash, none, {0, 191}, "/"},
        {Qt::Key_Question, shift, {1, 191}, "Shift+?"},
        {Qt::Key_QuoteLeft, none, {0, 192}, "`"},
        {Qt::Key_AsciiTilde, shift, {1, 192}, "Shift+~"},
        {Qt::Key_BracketLeft, none, {0, 219}, "["},
        {Qt::Key_BraceLeft, shift, {1, 219}, "Shift+{"},
        {Qt::Key_Backslash, none, {0, 220}, "\\"},
        {Qt::Key_Bar, shift, {1, 220}, "Shift+|"},
        {Qt::Key_BracketRight, none, {0, 221}, "]"},
        {Qt::Key_BraceRight, shift, {1, 221}, "Shift+}"},
        {Qt::Key_Apostrophe, none, {0, 222}, "'"},
        {Qt::Key_QuoteDbl, shift, {1, 222}, "Shift+\""},
        {Qt::Key_unknown, none, {0, 0}, ""},
        {Qt::Key_Adiaeresis, none, {0, 0}, ""},
    };
    for (const Case& c : cases) {
        const VirtualKey key = VirtualKeyOf(c.key, c.modifiers);
        EXPECT_EQ(key.shiftState, c.expected.shiftState) << c.name.toStdString();
        EXPECT_EQ(key.keyCode, c.expected.keyCode) << c.name.toStdString();
        // Uses the computed pair and not the expected one, so the text is proved for what
        // VirtualKeyOf really returns. The pair 0, 0 must end in an empty name.
        EXPECT_EQ(ShortcutName(key.shiftState, key.keyCode), c.name) << c.name.toStdString();
    }
}
