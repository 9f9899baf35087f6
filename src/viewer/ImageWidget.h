// The viewer: a command box above a view of the current image, which it owns.  An image whose
// window would not fit on the screen is shown in a view that scrolls.
#ifndef PIXMILL_IMAGEWIDGET_H
#define PIXMILL_IMAGEWIDGET_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Widget.H>

#include "viewer/CommandInput.h"
#include "viewer/CommandRunner.h"
#include "viewer/ProgressBand.h"
#include "viewer/ViewerLayout.h"

class TargaImage;

class ImageWidget : public Fl_Widget {
public:
    ImageWidget(int x, int y, int w, int h, char* label);
    ~ImageWidget() override;

    TargaImage* Get_Image() { return currentImage; }
    void draw() override;
    int handle(int event) override;
    void Redraw();
    static void CommandCallback(Fl_Widget* input, void* viewer);

private:
    static void ScrollbarCallback(Fl_Widget* scrollbar, void* viewer);
    void Run_Command();
    static void Command_Ended(void* viewer);
    void Place_Scrollbars();
    void Scroll_To(int x, int y);
    bool Event_In_View() const;

    TargaImage* currentImage;
    Fl_Box* commandLabel;
    CommandInput* commandInput;
    Fl_Scrollbar* horizontalBar;
    Fl_Scrollbar* verticalBar;
    // The running command and its progress bar.
    CommandRunner runner;
    ProgressBand* progressBand;

    ViewerLayout layout;
    int shownWidth = 0;  // the image size the layout was made for
    int shownHeight = 0;
    int scrollX = 0;  // the image pixel at the view's top-left corner
    int scrollY = 0;
    int dragMouseX = 0;  // where a drag started: the mouse and the scroll position
    int dragMouseY = 0;
    int dragScrollX = 0;
    int dragScrollY = 0;
};

#endif
