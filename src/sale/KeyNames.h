#pragma once

#include <QString>
#include <Qt>

// Readable names of keys as the custom function keys store them. Keys are Windows virtual-key
// codes and the held modifiers a bit set, so the stored names stay the same whatever platform
// the terminal runs on.
namespace ShiftBits {
constexpr int Shift = 1;
constexpr int Alt = 2;
constexpr int Ctrl = 4;
} // namespace ShiftBits

// The name of a key with its modifiers, e.g. "Ctrl+Alt+F5", "Ctrl+!" or "a". Any modifier takes
// the shifted name of the key; a modifier pressed alone is named alone ("Ctrl").
QString ShortcutName(int shiftState, int keyCode);

// The name of one key; empty for codes without one. caps swaps the case of letters.
QString KeyCodeName(bool shifted, bool caps, int keyCode);

// A key as a Windows keyboard reports it: the held modifiers (ShiftBits) and the virtual-key code.
struct VirtualKey {
    int shiftState = 0;
    int keyCode = 0; // 0 for keys without a code here
    bool operator==(const VirtualKey&) const = default;
};

// The virtual key of a Qt key press. Qt reports the character a shifted key produces (Shift+1
// comes as Key_Exclam), so symbols are mapped back to the key of a US keyboard that makes them;
// the numeric pad's keys are told apart by Qt::KeypadModifier. A modifier key counts itself as
// held, as Windows reports it.
VirtualKey VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
