/*
 * Turns a Qt key press into a Windows key code with modifier bits, and such a pair into readable
 * text. VirtualKeyOf does the first half, trying the numeric pad before the main keyboard;
 * ShortcutName does the second, putting the modifier prefix before what KeyCodeName returns. The
 * two halves meet only in the numeric codes, so a key added to the Qt tables also needs a name in
 * KeyCodeName's ranges, punctuation or fixedName, or its name comes out empty. There is no state
 * apart from one constant table.
 */
#include "KeyNames.h"

#include <QHash>

namespace {

// Virtual-key codes used by name below.
constexpr int VkShift = 16, VkControl = 17, VkMenu = 18;

// Indexed by the digit itself, so the string starts with the symbol on 0: index 0 is ")" and index
// 1 is "!".
const char* const shiftedDigits = ")!@#$%^&*(";

// Last resort of KeyCodeName, for names that do not change with Shift. Names are not unique: 12
// and 254 both give "Clear", 107 and 443 both give "+", so a name cannot be turned back into its
// code.
QString fixedName(int keyCode) {
    switch (keyCode) {
    case 8:
        return QStringLiteral("BackSpace");
    case 9:
        return QStringLiteral("TAB");
    case 12:
        return QStringLiteral("Clear");
    case 13:
        return QStringLiteral("Enter");
    case VkShift:
        return QStringLiteral("Shift");
    case VkControl:
        return QStringLiteral("Ctrl");
    case VkMenu:
        return QStringLiteral("Alt");
    case 19:
        return QStringLiteral("Pause Break");
    case 20:
        return QStringLiteral("Caps Lock");
    case 27:
        return QStringLiteral("Esc");
    case 32:
        return QStringLiteral("Space");
    case 33:
        return QStringLiteral("Page Up");
    case 34:
        return QStringLiteral("Page Down");
    case 35:
        return QStringLiteral("End");
    case 36:
        return QStringLiteral("Home");
    case 37:
        return QStringLiteral("Left Arrow");
    case 38:
        return QStringLiteral("Up Arrow");
    case 39:
        return QStringLiteral("Right Arrow");
    case 40:
        return QStringLiteral("Down Arrow");
    case 41:
        return QStringLiteral("Select");
    case 42:
        return QStringLiteral("Print");
    case 43:
        return QStringLiteral("Execute");
    case 44:
        return QStringLiteral("Print Screen");
    case 45:
        return QStringLiteral("Insert");
    case 46:
        return QStringLiteral("Delete");
    case 91:
        return QStringLiteral("Left Windows");
    case 92:
        return QStringLiteral("Right Windows");
    case 93:
        return QStringLiteral("Applications");
    case 106:
        return QStringLiteral("*");
    case 107:
        return QStringLiteral("+");
    case 109:
        return QStringLiteral("-");
    case 110:
        return QStringLiteral(".");
    case 111:
        return QStringLiteral("/");
    case 144:
        return QStringLiteral("Num Lock");
    case 145:
        return QStringLiteral("Scroll Lock");
    case 160:
        return QStringLiteral("Left Shift");
    case 161:
        return QStringLiteral("Right Shift");
    case 162:
        return QStringLiteral("Left Ctrl");
    case 163:
        return QStringLiteral("Right Ctrl");
    case 164:
        return QStringLiteral("Left Alt");
    case 165:
        return QStringLiteral("Right Alt");
    case 229:
        return QStringLiteral("Process");
    case 246:
        return QStringLiteral("Attn");
    case 247:
        return QStringLiteral("CrSel");
    case 248:
        return QStringLiteral("ExSel");
    case 249:
        return QStringLiteral("Erase EOF");
    case 250:
        return QStringLiteral("Play");
    case 251:
        return QStringLiteral("Zoom");
    case 252:
        return QStringLiteral("Reserved for future use");
    case 253:
        return QStringLiteral("PA1");
    case 254:
        return QStringLiteral("Clear");
    case 443:
        return QStringLiteral("+");
    default:
        return {};
    }
}

// The punctuation keys of a US keyboard: unshifted and shifted character.
const char* punctuation(int keyCode) {
    // The order inside each pair is fixed, because KeyCodeName takes index 0 for the plain key and
    // index 1 for the shifted one. Code 187 gives "=" or "+". The null result tells it to go on
    // searching.
    switch (keyCode) {
    case 186:
        return ";:";
    case 187:
        return "=+";
    case 188:
        return ",<";
    case 189:
        return "-_";
    case 190:
        return ".>";
    case 191:
        return "/?";
    case 192:
        return "`~";
    case 219:
        return "[{";
    case 220:
        return "\\|";
    case 221:
        return "]}";
    case 222:
        return "'\"";
    default:
        return nullptr;
    }
}

// The bit a modifier key sets in the shift state while it is held, 0 for other keys.
int modifierBit(int keyCode) {
    // Covers the general codes 16 to 18 that mainKeys produces. The left and right variants 160 to
    // 165 have names but give no bit here.
    switch (keyCode) {
    case VkShift:
        return ShiftBits::Shift;
    case VkControl:
        return ShiftBits::Ctrl;
    case VkMenu:
        return ShiftBits::Alt;
    default:
        return 0;
    }
}

// Qt keys that are not letters, digits or function keys, by the key of a US keyboard that sends
// them. Shifted symbols come back to their key; the numeric pad is told apart by the caller.
const QHash<int, int>& mainKeys() {
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    // Several Qt keys may lead to one code: Key_Equal and Key_Plus both give 187, while a plus
    // from the numeric pad is caught earlier by keypadCode and gives 107.
    static const QHash<int, int> keys{
        {Qt::Key_Backspace, 8},
        {Qt::Key_Tab, 9},
        {Qt::Key_Backtab, 9}, // Shift+Tab
        {Qt::Key_Clear, 12},
        {Qt::Key_Return, 13},
        {Qt::Key_Enter, 13},
        {Qt::Key_Shift, VkShift},
        {Qt::Key_Control, VkControl},
        {Qt::Key_Alt, VkMenu},
        {Qt::Key_AltGr, VkMenu},
        {Qt::Key_Pause, 19},
        {Qt::Key_CapsLock, 20},
        {Qt::Key_Escape, 27},
        {Qt::Key_Space, 32},
        {Qt::Key_PageUp, 33},
        {Qt::Key_PageDown, 34},
        {Qt::Key_End, 35},
        {Qt::Key_Home, 36},
        {Qt::Key_Left, 37},
        {Qt::Key_Up, 38},
        {Qt::Key_Right, 39},
        {Qt::Key_Down, 40},
        {Qt::Key_Select, 41},
        {Qt::Key_Execute, 43},
        {Qt::Key_Print, 44},
        {Qt::Key_SysReq, 44}, // Alt+Print Screen
        {Qt::Key_Insert, 45},
        {Qt::Key_Delete, 46},
        {Qt::Key_ParenRight, 48},
        {Qt::Key_Exclam, 49},
        {Qt::Key_At, 50},
        {Qt::Key_NumberSign, 51},
        {Qt::Key_Dollar, 52},
        {Qt::Key_Percent, 53},
        {Qt::Key_AsciiCircum, 54},
        {Qt::Key_Ampersand, 55},
        {Qt::Key_Asterisk, 56},
        {Qt::Key_ParenLeft, 57},
        {Qt::Key_Super_L, 91},
        {Qt::Key_Meta, 91}, // the Windows key where the system calls it Meta
        {Qt::Key_Super_R, 92},
        {Qt::Key_Menu, 93},
        {Qt::Key_NumLock, 144},
        {Qt::Key_ScrollLock, 145},
        {Qt::Key_Semicolon, 186},
        {Qt::Key_Colon, 186},
        {Qt::Key_Equal, 187},
        {Qt::Key_Plus, 187},
        {Qt::Key_Comma, 188},
        {Qt::Key_Less, 188},
        {Qt::Key_Minus, 189},
        {Qt::Key_Underscore, 189},
        {Qt::Key_Period, 190},
        {Qt::Key_Greater, 190},
        {Qt::Key_Slash, 191},
        {Qt::Key_Question, 191},
        {Qt::Key_QuoteLeft, 192},
        {Qt::Key_AsciiTilde, 192},
        {Qt::Key_BracketLeft, 219},
        {Qt::Key_BraceLeft, 219},
        {Qt::Key_Backslash, 220},
        {Qt::Key_Bar, 220},
        {Qt::Key_BracketRight, 221},
        {Qt::Key_BraceRight, 221},
        {Qt::Key_Apostrophe, 222},
        {Qt::Key_QuoteDbl, 222},
        {Qt::Key_Play, 250},
        {Qt::Key_Zoom, 251},
    };
    return keys;
}

// The numeric pad's own codes; its other keys (Enter, and the arrows and Home of a pad with Num
// Lock off) are the main keyboard's.
int keypadCode(int qtKey) {
    // Pad digits have codes of their own, 96 to 105: Key_7 gives 96 + 7 = 103, whereas the 7 of
    // the main row is 55. KeyCodeName shows both as "7" when Shift is not held.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 96 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Asterisk:
        return 106;
    case Qt::Key_Plus:
        return 107;
    case Qt::Key_Minus:
        return 109;
    case Qt::Key_Period:
    case Qt::Key_Comma: // the decimal key where the locale writes a comma
        return 110;
    case Qt::Key_Slash:
        return 111;
    default:
        // Zero means "not a pad key of its own" and sends VirtualKeyOf on to the main keyboard
        // tables.
        return 0;
    }
}

} // namespace

QString ShortcutName(int shiftState, int keyCode) {
    QString prefix;
    // Matches the whole value, not single bits. Ctrl with Alt is 4 + 2 = 6 and gives "Ctrl+Alt"; a
    // value with a further bit, such as 12, matches no case and the key is named without a prefix.
    switch (shiftState) {
    case ShiftBits::Ctrl | ShiftBits::Alt | ShiftBits::Shift:
        prefix = QStringLiteral("Ctrl+Alt+Shift");
        break;
    case ShiftBits::Ctrl | ShiftBits::Alt:
        prefix = QStringLiteral("Ctrl+Alt");
        break;
    case ShiftBits::Ctrl | ShiftBits::Shift:
        prefix = QStringLiteral("Ctrl+Shift");
        break;
    case ShiftBits::Alt | ShiftBits::Shift:
        prefix = QStringLiteral("Alt+Shift");
        break;
    case ShiftBits::Ctrl:
        prefix = QStringLiteral("Ctrl");
        break;
    case ShiftBits::Alt:
        prefix = QStringLiteral("Alt");
        break;
    case ShiftBits::Shift:
        prefix = QStringLiteral("Shift");
        break;
    default: // no modifier, or bits of other state
        // Neither shifted nor caps, so code 65 is named "a" here, while Ctrl with the same key
        // gives "Ctrl+A".
        return KeyCodeName(false, false, keyCode);
    }
    // A held modifier is already in the prefix: Ctrl alone is "Ctrl", not "Ctrl+Ctrl".
    if (shiftState & modifierBit(keyCode))
        return prefix;
    // Shifted names are asked for whichever modifier is held: state 4 with code 49 gives "Ctrl+!".
    // Function keys have no shifted form, so state 6 with code 116 gives "Ctrl+Alt+F5".
    return prefix + QLatin1Char('+') + KeyCodeName(true, false, keyCode);
}

QString KeyCodeName(bool shifted, bool caps, int keyCode) {
    if (keyCode >= 48 && keyCode <= 57)
        return shifted ? QString(QLatin1Char(shiftedDigits[keyCode - 48])) : QString::number(keyCode - 48);
    if (keyCode >= 65 && keyCode <= 90) {
        const QChar letter(keyCode);
        // Shift and caps cancel each other out: one of them alone gives the capital letter, both
        // or neither the small one.
        return shifted != caps ? QString(letter) : QString(letter.toLower());
    }
    // Digits of the numeric pad ignore Shift and caps.
    if (keyCode >= 96 && keyCode <= 105)
        return QString::number(keyCode - 96);
    // 112 is F1 and 135 is F24, the same span VirtualKeyOf fills for the function keys.
    if (keyCode >= 112 && keyCode <= 135)
        return QStringLiteral("F%1").arg(keyCode - 111);
    if (const char* pair = punctuation(keyCode))
        return QString(QLatin1Char(pair[shifted ? 1 : 0]));
    // A second range for the symbols above the digits, named by the symbol even when shifted is
    // false: 305 gives "!".
    if (keyCode >= 304 && keyCode <= 313)
        return QString(QLatin1Char(shiftedDigits[keyCode - 304]));
    return fixedName(keyCode);
}

VirtualKey VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
    int code = 0;
    // The pad has to be asked first, since Qt sends the same key value for both places. A pad key
    // without its own code, such as Enter, leaves 0 and is looked up below, where it becomes 13.
    if (modifiers & Qt::KeypadModifier)
        code = keypadCode(qtKey);
    if (code == 0) {
        if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
            code = qtKey; // Qt and Windows share the codes of the capital letters and the digits
        else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
            code = 112 + (qtKey - Qt::Key_F1);
        else
            code = mainKeys().value(qtKey, 0);
    }
    // Starts from the pressed key itself: Ctrl alone gives code 17 with the Ctrl bit, which
    // ShortcutName turns into plain "Ctrl". The bits are joined with or, so it does no harm when
    // Qt reports the same modifier as well.
    int state = modifierBit(code);
    if (modifiers & Qt::ShiftModifier)
        state |= ShiftBits::Shift;
    if (modifiers & Qt::AltModifier)
        state |= ShiftBits::Alt;
    if (modifiers & Qt::ControlModifier)
        state |= ShiftBits::Ctrl;
    // A key found in no table still returns the held modifiers, with code 0. Shift+Tab arrives as
    // Key_Backtab and leaves as code 9 with the Shift bit, named "Shift+TAB".
    return {state, code};
}
