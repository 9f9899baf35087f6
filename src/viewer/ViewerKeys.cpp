// Keyboards differ in where plus lies: Ctrl+plus, Ctrl+= (plus without Shift on many layouts)
// and the keypad's plus all zoom in.
#include "viewer/ViewerKeys.h"

#include <FL/Fl.H>

Viewer_Key Viewer_Key_Of_Event() {
    const int state = Fl::event_state();
    if ((state & FL_CTRL) == 0 || (state & (FL_ALT | FL_META)) != 0) return Viewer_Key::Not_Ours;
    const int key = Fl::event_key();
    const bool shift = (state & FL_SHIFT) != 0;
    switch (key) {
    case 'z':
        return shift ? Viewer_Key::Redo : Viewer_Key::Undo;
    case 'y':
        return Viewer_Key::Redo;
    case 'o':
        return shift ? Viewer_Key::Not_Ours : Viewer_Key::Open;
    case 's':
        return shift ? Viewer_Key::Save_As : Viewer_Key::Save;
    case 'h':
        return shift ? Viewer_Key::Not_Ours : Viewer_Key::Histogram;
    case '=':
    case '+':
    case FL_KP + '+':
        return Viewer_Key::Zoom_In;
    case '-':
    case FL_KP + '-':
        return Viewer_Key::Zoom_Out;
    case '0':
    case FL_KP + '0':
        return Viewer_Key::Actual_Size;
    case '9':
    case FL_KP + '9':
        return Viewer_Key::Fit;
    default:
        return Viewer_Key::Not_Ours;
    }
}
