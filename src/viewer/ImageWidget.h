// The viewer: a command box above a view of the current picture, which it owns, with a status
// line between them.  A picture whose window would not fit on the screen is shown in a view
// that scrolls; the view zooms in and out by powers of two, and the window keeps the pictures
// from before each change for undo and redo.  A command runs on a thread of its own while the
// window goes on showing the picture as it was.  Files are opened and saved through choosers or
// dropped on the window, always as the command line that loads or saves them.
#ifndef PIXMILL_IMAGEWIDGET_H
#define PIXMILL_IMAGEWIDGET_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Widget.H>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "viewer/CommandInput.h"
#include "viewer/CommandRunner.h"
#include "viewer/Histogram.h"
#include "viewer/ProgressBand.h"
#include "viewer/ReducedCopies.h"
#include "viewer/StatusLine.h"
#include "viewer/UndoHistory.h"
#include "viewer/ViewerKeys.h"
#include "viewer/ViewerLayout.h"

class TargaImage;

class ImageWidget : public Fl_Widget {
public:
    ImageWidget(int x, int y, int w, int h, char* label);

    void draw() override;
    int handle(int event) override;
    void Redraw();
    static void CommandCallback(Fl_Widget* input, void* viewer);
    // The window's callback (its close button and Escape): closes it unless that would lose
    // unsaved changes the user wants to keep.
    static void CloseCallback(Fl_Widget* window, void* viewer);
    // Shows a help text (the command list) in a scrollable panel that the next key closes.
    void Show_Help(const std::string& text);

private:
    static void ScrollbarCallback(Fl_Widget* scrollbar, void* viewer);
    void Run_Command();
    void Start_Picture_Command(const Command_Line& line);
    static void Command_Ended(void* viewer);
    static void Messages_Arrived(void* viewer);
    void Finish_Picture_Command();
    void Record_Change(bool succeeded, std::unique_ptr<TargaImage> changed);
    void Step_History(bool undo, Command_Messages& messages);
    void Picture_Changed(int oldWidth, int oldHeight);
    void Take_Key(Viewer_Key key);
    void Zoom_To(int exponent, int anchorX, int anchorY);
    bool Make_Reduced_Copies();
    int Least_Zoom() const;
    bool Ask_Before_Closing();
    bool Save_Before_Closing();
    void Show_Pixel_Under_Mouse();
    void Show_Status();
    void Place_Scrollbars();
    void Scroll_To(int x, int y);
    bool Event_In_View() const;
    bool Event_Over_Picture() const;
    // Runs a line as though it had been typed into the command box and entered.
    void Run_Line(const std::string& line);
    void Open_Chosen_File();
    void Save_Picture(bool choose_name);
    void Load_Dropped(const std::string& dropped);
    void Show_Before(bool held);
    void Show_Choices(const std::vector<std::string>& choices);
    void Fit_Large_Picture(const TargaImage& incoming);
    void Draw_Histogram();
    // The command box takes the keyboard back (after a dialog, or the help panel).
    void Take_Keyboard();

    Picture_State current;
    Undo_History history;
    Reduced_Copies reduced;  // made while zoomed out, for the current picture only
    bool reducedMade = false;
    int zoom = 0;  // the zoom's exponent: 0 is 100 %
    bool beforeShown = false;  // backslash held: the newest undo step is shown for a while
    Reduced_Copies reducedAside;  // meanwhile, the current picture's copies
    bool reducedAsideMade = false;
    int scrollAsideX = 0;  // and where its view was
    int scrollAsideY = 0;
    bool histogramShown = false;
    Histogram histogram;  // of the picture shown, when histogramOf names it
    const TargaImage* histogramImage = nullptr;
    uint64_t histogramId = 0;

    Fl_Box* commandLabel;
    CommandInput* commandInput;
    StatusLine* statusLine;
    Command_Messages lastMessages;  // what the last command or key said
    std::string pixelText;          // the pixel under the mouse, while it is over the picture
    Fl_Scrollbar* horizontalBar;
    Fl_Scrollbar* verticalBar;

    // What the window needs, once a picture command has ended, to record it.
    struct Pending_Command {
        Picture_Effect effect = Picture_Effect::Leaves;
        std::string fileName;
        uint64_t undoBudget = 0;
    };
    Pending_Command pending;
    // The lines the running command reported, handed over by its thread: it fills them under
    // the mutex and wakes the event loop once until they are taken.
    std::mutex arrivingMutex;
    Command_Messages arriving;
    std::atomic<bool> arrivalPosted{false};
    // The running command and its progress bar; the runner goes first, waiting for the
    // command, which uses the members above.
    std::unique_ptr<ProgressBand> progressBand;
    CommandRunner runner;

    ViewerLayout layout;
    int shownWidth = 0;  // the zoomed picture size the layout was made for
    int shownHeight = 0;
    int scrollX = 0;  // the zoomed picture's pixel at the view's top-left corner
    int scrollY = 0;
    int dragMouseX = 0;  // where a drag started: the mouse and the scroll position
    int dragMouseY = 0;
    int dragScrollX = 0;
    int dragScrollY = 0;
};

#endif
