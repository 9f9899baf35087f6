// The window's own keys: undo, redo, zoom, opening and saving, and the histogram, all with
// Ctrl so that none of them types into the command box, which passes them on.
#ifndef PIXMILL_VIEWERKEYS_H
#define PIXMILL_VIEWERKEYS_H

enum class Viewer_Key { Not_Ours, Undo, Redo, Zoom_In, Zoom_Out, Actual_Size, Fit, Open, Save, Save_As, Histogram };

// The window's key in the current keyboard event, or Not_Ours.
Viewer_Key Viewer_Key_Of_Event();

#endif
