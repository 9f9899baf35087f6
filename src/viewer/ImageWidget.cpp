// The viewer widget: runs each line entered in its command box through the interpreter,
// then sizes the window to the current image and draws it below the box; an image too large
// for the screen scrolls in a view with scrollbars, the mouse wheel and dragging.
#include "viewer/ImageWidget.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "image/Constants.h"
#include "app/ScriptHandler.h"
#include "image/TargaImage.h"

namespace {

const int c_border = 10;
const int c_buttonHeight = 30;
const int c_commandTextWidth = 120;
const int c_commandInputBoxWidth = 200;

// Offsets from the viewer's middle: at the least width (middle 175) the label box spans
// x 10 to 130 and the input box, touching it, x 130 to 330.
const int c_labelOffset = 165;
const int c_inputOffset = c_labelOffset - c_commandTextWidth;

// Scrolling steps in pixels: a scrollbar's arrow, and one notch of the mouse wheel.
const int c_scrollLine = 16;
const int c_wheelStep = 3 * c_scrollLine;

template <typename T>
T Max(T a, T b) {
    return a > b ? a : b;
}

// The part of an image handed to the toolkit a line at a time: each line is converted to
// straight colour as it is drawn, so only what is shown is ever converted.
struct VisiblePart {
    const TargaImage* image;
    int left;  // the image pixel drawn at the drawn rectangle's top-left corner
    int top;
};

void Convert_Visible_Line(void* data, int x, int y, int w, unsigned char* rgb) {
    const VisiblePart* part = static_cast<const VisiblePart*>(data);
    const size_t first = static_cast<size_t>(part->top + y) * part->image->width + part->left + x;
    Straighten_Pixels(part->image->pixels + first * 4, static_cast<size_t>(w), rgb);
}

// The work area of the screen the window is on, and what the window manager's frame adds to
// the window's size (nothing before the window is shown, or without a window manager).
struct ScreenRoom {
    int areaX, areaY, areaW, areaH;
    int frameW, frameH;
};

ScreenRoom Room_Of(Fl_Window* top) {
    ScreenRoom room;
    Fl::screen_work_area(room.areaX, room.areaY, room.areaW, room.areaH,
                         Fl::screen_num(top->x(), top->y(), top->w(), top->h()));
    room.frameW = top->shown() ? top->decorated_w() - top->w() : 0;
    room.frameH = top->shown() ? top->decorated_h() - top->h() : 0;
    return room;
}

// Sizes the window and moves it, frame and all, as far as needed to lie within the work area
// (a window that already does stays where it is).  The frame is taken to be as wide on the
// left as on the right, and the rest of its height to lie above.
void Move_Window_Into_Room(Fl_Window* top, const ScreenRoom& room, int width, int height) {
    const int frameLeft = room.frameW / 2, frameTop = room.frameH - room.frameW / 2;
    const int x = std::max(
        std::min(top->x(), room.areaX + room.areaW - (room.frameW - frameLeft) - width),
        room.areaX + frameLeft);
    const int y = std::max(
        std::min(top->y(), room.areaY + room.areaH - (room.frameH - frameTop) - height),
        room.areaY + frameTop);
    top->resize(x, y, width, height);
}

}  // namespace

ImageWidget::ImageWidget(int x, int y, int w, int h, char* label)
    : Fl_Widget(x, y, Max(w, c_minWindowWidth), Max(h, c_minWindowHeight), label),
      currentImage(nullptr) {
    // The boxes and scrollbars become children of the current group (the window), not of the
    // viewer.
    const int middle = this->w() / 2;
    commandLabel = new Fl_Box(middle - c_labelOffset, c_border, c_commandTextWidth,
                              c_buttonHeight, "Enter Command:");
    commandInput = new CommandInput(middle - c_inputOffset, c_border, c_commandInputBoxWidth,
                                    c_buttonHeight, "");
    commandInput->callback(CommandCallback, this);
    // Enter runs the line even when it is unchanged, so Enter again repeats the command.
    commandInput->when(FL_WHEN_ENTER_KEY_ALWAYS);

    progressBand = new ProgressBand(commandLabel, [this]() { runner.Cancel(); });

    horizontalBar = new Fl_Scrollbar(0, 0, 1, 1);
    horizontalBar->type(FL_HORIZONTAL);
    verticalBar = new Fl_Scrollbar(0, 0, 1, 1);
    for (Fl_Scrollbar* bar : {horizontalBar, verticalBar}) {
        bar->linesize(c_scrollLine);
        bar->callback(ScrollbarCallback, this);
        bar->hide();
    }
}

ImageWidget::~ImageWidget() {
    // A command still running reads the image: stop it first.
    runner.Cancel();
    runner.Finish(currentImage);
    delete progressBand;
    delete currentImage;
}

// Draws the image only: no box and no label of the viewer's own.  The viewer stands at x 0
// of the window, so the view's position is a window position.  Only the part of the view that
// is to be painted is converted.
void ImageWidget::draw() {
    if (currentImage == nullptr || currentImage->width <= 0 || currentImage->height <= 0 ||
        currentImage->pixels == nullptr)
        return;
    // The view is laid out for the image's size; a changed image waits for Redraw.
    if (currentImage->width != shownWidth || currentImage->height != shownHeight) return;
    const int left = layout.viewLeft, top = y() + layout.viewTop;
    int drawX, drawY, drawW, drawH;
    fl_clip_box(left, top, layout.viewWidth, layout.viewHeight, drawX, drawY, drawW, drawH);
    if (drawW <= 0 || drawH <= 0) return;
    VisiblePart part = {currentImage, scrollX + drawX - left, scrollY + drawY - top};
    fl_draw_image(Convert_Visible_Line, &part, drawX, drawY, drawW, drawH, 3);
}

bool ImageWidget::Event_In_View() const {
    return layout.Scrolls() && Fl::event_inside(layout.viewLeft, y() + layout.viewTop,
                                                layout.viewWidth, layout.viewHeight);
}

// Only a scrolling view takes events: the wheel scrolls it (with Shift, or a sideways wheel,
// across), and dragging with a button held moves the image with the mouse.  Everything else,
// and everything over the command pane and the scrollbars, goes on to the other widgets.
int ImageWidget::handle(int event) {
    switch (event) {
    case FL_SHORTCUT:
        // Escape stops a running command; when none runs it keeps its meaning (it closes the
        // window).
        if (Fl::event_key() != FL_Escape || !runner.Busy()) return 0;
        runner.Cancel();
        return 1;
    case FL_MOUSEWHEEL: {
        if (!Event_In_View()) return 0;
        int across = Fl::event_dx(), down = Fl::event_dy();
        if (across == 0 && Fl::event_state(FL_SHIFT)) std::swap(across, down);
        Scroll_To(scrollX + across * c_wheelStep, scrollY + down * c_wheelStep);
        return 1;
    }
    case FL_PUSH:
        if (!Event_In_View()) return 0;
        dragMouseX = Fl::event_x();
        dragMouseY = Fl::event_y();
        dragScrollX = scrollX;
        dragScrollY = scrollY;
        return 1;
    case FL_DRAG:
    case FL_RELEASE:  // the toolkit may fold the last movement into the release
        Scroll_To(dragScrollX - (Fl::event_x() - dragMouseX),
                  dragScrollY - (Fl::event_y() - dragMouseY));
        return 1;
    default:
        return 0;
    }
}

// The window as large as the image and the command pane, as far as the screen allows.
void ImageWidget::Redraw() {
    Fl_Window* top = window();
    if (top == nullptr) return;
    const ScreenRoom room = Room_Of(top);
    const int imageW = currentImage != nullptr ? currentImage->width : 0;
    const int imageH = currentImage != nullptr ? currentImage->height : 0;
    layout = Plan_Viewer_Layout(imageW, imageH, room.areaW - room.frameW,
                                room.areaH - room.frameH, Fl::scrollbar_size());
    // The view keeps its place while the image keeps its size, and starts at the top-left
    // corner of an image of another size.
    if (imageW != shownWidth || imageH != shownHeight) scrollX = scrollY = 0;
    shownWidth = imageW;
    shownHeight = imageH;
    scrollX = std::min(scrollX, layout.maxScrollX);
    scrollY = std::min(scrollY, layout.maxScrollY);

    Move_Window_Into_Room(top, room, layout.windowWidth, layout.windowHeight);
    // The window has no resizable area (the toolkit's default), so resizing it leaves its
    // children as they are: the command boxes stay put, and the viewer is sized here to cover
    // the whole window, so that a repaint of any part of the image reaches draw.
    size(layout.windowWidth, layout.windowHeight);
    Place_Scrollbars();
    top->redraw();
}

void ImageWidget::Place_Scrollbars() {
    const int bar = Fl::scrollbar_size();
    const int viewAreaW = layout.windowWidth - (layout.verticalBar ? bar : 0);
    const int viewAreaH = layout.windowHeight - c_buttonPaneHeight - (layout.horizontalBar ? bar : 0);
    if (layout.horizontalBar) {
        horizontalBar->resize(0, c_buttonPaneHeight + viewAreaH, viewAreaW, bar);
        horizontalBar->value(scrollX, layout.viewWidth, 0, shownWidth);
        horizontalBar->show();
    } else {
        horizontalBar->hide();
    }
    if (layout.verticalBar) {
        verticalBar->resize(viewAreaW, c_buttonPaneHeight, bar, viewAreaH);
        verticalBar->value(scrollY, layout.viewHeight, 0, shownHeight);
        verticalBar->show();
    } else {
        verticalBar->hide();
    }
}

// Moves the view to show the image from (x, y), kept within the image, and repaints it.
void ImageWidget::Scroll_To(int x, int y) {
    x = std::max(0, std::min(x, layout.maxScrollX));
    y = std::max(0, std::min(y, layout.maxScrollY));
    if (x == scrollX && y == scrollY) return;
    scrollX = x;
    scrollY = y;
    if (layout.horizontalBar) horizontalBar->value(scrollX, layout.viewWidth, 0, shownWidth);
    if (layout.verticalBar) verticalBar->value(scrollY, layout.viewHeight, 0, shownHeight);
    redraw();
}

void ImageWidget::ScrollbarCallback(Fl_Widget*, void* viewer) {
    ImageWidget* widget = static_cast<ImageWidget*>(viewer);
    widget->Scroll_To(widget->layout.horizontalBar ? widget->horizontalBar->value() : 0,
                      widget->layout.verticalBar ? widget->verticalBar->value() : 0);
}

// The command runs on a thread of its own while the window goes on drawing the image as it
// was, with the wait cursor; a line entered meanwhile is refused.  When the thread cannot be
// started the command runs here, the window waiting for it.
void ImageWidget::Run_Command() {
    if (runner.Busy()) return;
    Fl_Window* top = window();
    commandInput->Remember_Line();
    if (top != nullptr) top->cursor(FL_CURSOR_WAIT);
    if (runner.Start(commandInput->value(), currentImage, Message_Sink(), [this]() { Fl::awake(Command_Ended, this); })) {
        progressBand->Follow(runner.Watch());
        return;
    }
    Fl::flush();
    CScriptHandler::HandleCommand(commandInput->value(), currentImage);
    Command_Ended(this);
}

// On the event loop once the command has ended.
void ImageWidget::Command_Ended(void* viewer) {
    ImageWidget* widget = static_cast<ImageWidget*>(viewer);
    widget->runner.Finish(widget->currentImage);
    widget->progressBand->Stop();
    widget->Redraw();
    // The box shows its text cursor while the mouse is over it; elsewhere the default.
    Fl_Window* top = widget->window();
    if (top != nullptr)
        top->cursor(Fl::event_inside(widget->commandInput) ? FL_CURSOR_INSERT : FL_CURSOR_DEFAULT);
}

void ImageWidget::CommandCallback(Fl_Widget*, void* viewer) {
    static_cast<ImageWidget*>(viewer)->Run_Command();
}
