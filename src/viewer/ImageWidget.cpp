// The viewer widget: runs each line entered in its command box through the interpreter on a
// thread of its own, keeping the picture from before each change for undo, then sizes the window to the zoomed
// picture and draws it below the box; a picture too large for the screen opens fitted to it,
// and at larger zooms scrolls in a view with scrollbars, the mouse wheel and dragging.  Each
// command's messages go to standard output as before and to the status line.
#include "viewer/ImageWidget.h"

// Before the toolkit's drawing header, which brings in X11's macros (None among them).
#include "app/Commands.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "app/ScriptHandler.h"
#include "image/Constants.h"
#include "image/TargaImage.h"
#include "system/MemoryBudget.h"
#include "system/Messages.h"
#include "viewer/Completion.h"
#include "viewer/DroppedFiles.h"
#include "viewer/FileChoosers.h"
#include "viewer/HelpPanel.h"
#include "viewer/Question.h"
#include "viewer/Zoom.h"
#include "viewer/ZoomedRows.h"

namespace {

const int c_commandTextWidth = 120;
const int c_commandInputBoxWidth = 200;

// Offsets from the viewer's middle: at the least width (middle 175) the label box spans
// x 10 to 130 and the input box, touching it, x 130 to 330.
const int c_labelOffset = 165;
const int c_inputOffset = c_labelOffset - c_commandTextWidth;

// Scrolling steps in pixels: a scrollbar's arrow, and one notch of the mouse wheel.
const int c_scrollLine = 16;
const int c_wheelStep = 3 * c_scrollLine;

// Reduced copies down to the least zoom.
const int c_reducedLevels = -c_leastZoomExponent;

// The histogram's panel over the picture's top-right corner: a bin a pixel across.
const int c_histogramMargin = 8;
const int c_histogramPadding = 4;
const int c_histogramPlotHeight = 100;
const int c_histogramPanelWidth = c_histogramBins + 2 * c_histogramPadding;
const int c_histogramPanelHeight = c_histogramPlotHeight + 2 * c_histogramPadding;

// The part of a picture handed to the toolkit a line at a time: each line is converted to
// straight colour as it is drawn, so only what is shown is ever converted.
struct VisiblePart {
    const TargaImage* image;
    const Reduced_Copies* reduced;
    int zoom;
    int left;  // the zoomed picture's pixel drawn at the drawn rectangle's top-left corner
    int top;
    std::vector<unsigned char> span;
};

void Convert_Visible_Line(void* data, int x, int y, int w, unsigned char* rgb) {
    VisiblePart* part = static_cast<VisiblePart*>(data);
    Zoomed_Row(*part->image, *part->reduced, part->zoom, part->left + x, part->top + y, w, rgb, part->span);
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
    : Fl_Widget(x, y, std::max(w, c_minWindowWidth), std::max(h, c_minWindowHeight), label) {
    // The boxes and scrollbars become children of the current group (the window), not of the
    // viewer.
    const int middle = this->w() / 2;
    commandLabel = new Fl_Box(middle - c_labelOffset, c_commandTop, c_commandTextWidth,
                              c_commandHeight, "Enter Command:");
    commandInput = new CommandInput(middle - c_inputOffset, c_commandTop, c_commandInputBoxWidth,
                                    c_commandHeight, "");
    commandInput->callback(CommandCallback, this);
    // Enter runs the line even when it is unchanged, so Enter again repeats the command; the
    // box then holds the line selected, so that typing replaces it.
    commandInput->when(FL_WHEN_ENTER_KEY_ALWAYS);
    commandInput->on_choices = [this](const std::vector<std::string>& choices) { Show_Choices(choices); };
    commandInput->on_before = [this](bool held) { Show_Before(held); };
    statusLine = new StatusLine(0, c_statusTop, this->w(), c_statusHeight);

    progressBand.reset(new ProgressBand(commandLabel, [this]() { runner.Cancel(); }));

    horizontalBar = new Fl_Scrollbar(0, 0, 1, 1);
    horizontalBar->type(FL_HORIZONTAL);
    verticalBar = new Fl_Scrollbar(0, 0, 1, 1);
    for (Fl_Scrollbar* bar : {horizontalBar, verticalBar}) {
        bar->linesize(c_scrollLine);
        bar->callback(ScrollbarCallback, this);
        bar->hide();
    }
}

// Draws the picture only: no box and no label of the viewer's own.  The viewer stands at x 0
// of the window, so the view's position is a window position.  Only the part of the view that
// is to be painted is converted.
void ImageWidget::draw() {
    const TargaImage* image = current.image.get();
    if (image == nullptr || image->width <= 0 || image->height <= 0 || image->pixels == nullptr)
        return;
    // The view is laid out for the zoomed picture's size; a changed picture waits for Redraw.
    if (Zoomed_Length(image->width, zoom) != shownWidth ||
        Zoomed_Length(image->height, zoom) != shownHeight)
        return;
    if (zoom < 0 && (!reducedMade || reduced.Levels() < -zoom)) return;
    const int left = layout.viewLeft, top = y() + layout.viewTop;
    int drawX, drawY, drawW, drawH;
    fl_clip_box(left, top, layout.viewWidth, layout.viewHeight, drawX, drawY, drawW, drawH);
    if (drawW <= 0 || drawH <= 0) return;
    VisiblePart part = {image, &reduced, zoom, scrollX + drawX - left, scrollY + drawY - top, {}};
    fl_draw_image(Convert_Visible_Line, &part, drawX, drawY, drawW, drawH, 3);
    if (histogramShown) Draw_Histogram();
}

// Counted again whenever the picture shown is another one (each change makes a new state).
void ImageWidget::Draw_Histogram() {
    const TargaImage* image = current.image.get();
    if (histogramImage != image || histogramId != current.id) {
        histogram = Count_Histogram(*image);
        histogramImage = image;
        histogramId = current.id;
    }
    const int right = layout.viewLeft + layout.viewWidth - c_histogramMargin;
    const int panelX = right - c_histogramPanelWidth, panelY = y() + layout.viewTop + c_histogramMargin;
    fl_push_clip(layout.viewLeft, y() + layout.viewTop, layout.viewWidth, layout.viewHeight);
    fl_color(fl_rgb_color(32, 32, 32));
    fl_rectf(panelX, panelY, c_histogramPanelWidth, c_histogramPanelHeight);
    uint64_t most = 1;
    for (const Histogram::Counts* counts : {&histogram.red, &histogram.green, &histogram.blue, &histogram.luminance})
        most = std::max(most, *std::max_element(counts->begin(), counts->end()));
    const int baseX = panelX + c_histogramPadding, baseY = panelY + c_histogramPadding + c_histogramPlotHeight;
    // A bin's height in rows: any count at all shows as one row at least.  The lines run
    // through the top row of each bin's height (the bottom row for none).
    auto height = [most](uint64_t count) {
        return static_cast<int>((count * c_histogramPlotHeight + most - 1) / most);
    };
    fl_color(fl_rgb_color(160, 160, 160));
    for (int bin = 0; bin < c_histogramBins; ++bin) {
        const int h = height(histogram.luminance[bin]);
        if (h > 0) fl_yxline(baseX + bin, baseY - 1, baseY - h);
    }
    const struct {
        const Histogram::Counts* counts;
        Fl_Color colour;
    } lines[] = {{&histogram.red, fl_rgb_color(255, 64, 64)},
                 {&histogram.green, fl_rgb_color(64, 224, 64)},
                 {&histogram.blue, fl_rgb_color(96, 128, 255)}};
    for (const auto& line : lines) {
        fl_color(line.colour);
        for (int bin = 1; bin < c_histogramBins; ++bin)
            fl_line(baseX + bin - 1, baseY - std::max(1, height((*line.counts)[bin - 1])), baseX + bin,
                    baseY - std::max(1, height((*line.counts)[bin])));
    }
    fl_pop_clip();
}

bool ImageWidget::Event_In_View() const {
    return layout.Scrolls() && Fl::event_inside(layout.viewLeft, y() + layout.viewTop,
                                                layout.viewWidth, layout.viewHeight);
}

bool ImageWidget::Event_Over_Picture() const {
    return current.image != nullptr && layout.viewWidth > 0 &&
           Fl::event_inside(layout.viewLeft, y() + layout.viewTop, layout.viewWidth, layout.viewHeight);
}

// The wheel scrolls a scrolling view (with Shift, or a sideways wheel, across), and with Ctrl
// zooms around the picture point under the mouse; dragging with a button held moves the
// picture with the mouse.  The mouse over the picture shows the pixel under it.  The window's
// keys come as shortcuts, passed on by the command box.  Everything else, and everything over
// the command pane and the scrollbars, goes on to the other widgets.
int ImageWidget::handle(int event) {
    switch (event) {
    case FL_MOUSEWHEEL: {
        if (Fl::event_state(FL_CTRL)) {
            if (!Event_Over_Picture() || Fl::event_dy() == 0) return 0;
            Zoom_To(zoom - Fl::event_dy(), Fl::event_x() - layout.viewLeft,
                    Fl::event_y() - y() - layout.viewTop);
            return 1;
        }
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
        Show_Pixel_Under_Mouse();
        return 1;
    case FL_ENTER:
    case FL_MOVE:
        Show_Pixel_Under_Mouse();
        if (Event_Over_Picture()) return 1;
        // Off the picture the mouse belongs to the widgets under it (the command box shows
        // its text cursor): the next movement goes to them.
        if (Fl::belowmouse() == this) Fl::belowmouse(nullptr);
        return 0;
    case FL_LEAVE:
        pixelText.clear();
        Show_Status();
        return 0;
    // A file dropped anywhere on the window: the toolkit sends its URI list as a paste once
    // the drop is taken.
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_RELEASE:
    case FL_DND_LEAVE:
        return 1;
    case FL_PASTE:
        Load_Dropped(Fl::event_text() != nullptr ? std::string(Fl::event_text(), Fl::event_length()) : "");
        return 1;
    case FL_SHORTCUT:
    case FL_KEYBOARD: {
        // Escape stops a running command; when none runs it keeps its meaning (it closes the
        // window).
        if (Fl::event_key() == FL_Escape && runner.Busy()) {
            runner.Cancel();
            return 1;
        }
        const Viewer_Key key = Viewer_Key_Of_Event();
        if (key == Viewer_Key::Not_Ours) return 0;
        Take_Key(key);
        return 1;
    }
    default:
        return 0;
    }
}

void ImageWidget::Show_Pixel_Under_Mouse() {
    const TargaImage* image = current.image.get();
    pixelText.clear();
    if (Event_Over_Picture() && image->pixels != nullptr) {
        const long long x = Image_Coordinate(scrollX + Fl::event_x() - layout.viewLeft, zoom);
        const long long y = Image_Coordinate(scrollY + Fl::event_y() - this->y() - layout.viewTop, zoom);
        if (x >= 0 && y >= 0 && x < image->width && y < image->height)
            pixelText = Pixel_Text(*image, static_cast<int>(x), static_cast<int>(y));
    }
    Show_Status();
}

// The pixel under the mouse while it is over the picture; otherwise what the last command
// said, or, when it said nothing, the picture's name, size and zoom.
void ImageWidget::Show_Status() {
    Status_Text status;
    if (beforeShown)
        status.text = "before  " + Picture_Text(current.name, current.image.get(), zoom);
    else if (!pixelText.empty())
        status.text = pixelText;
    else if (!lastMessages.Empty())
        status = lastMessages.Line();
    else
        status.text = Picture_Text(current.name, current.image.get(), zoom);
    statusLine->Show(status);
}

void ImageWidget::Take_Key(Viewer_Key key) {
    if (beforeShown) return;  // the picture shown is not the current one until backslash comes up
    Command_Messages messages;
    const int middleX = layout.viewWidth / 2, middleY = layout.viewHeight / 2;
    switch (key) {
    case Viewer_Key::Undo:
    case Viewer_Key::Redo:
        // The running command works from the picture shown: it stays until the command ends.
        if (runner.Busy()) return;
        Step_History(key == Viewer_Key::Undo, messages);
        lastMessages = messages;
        break;
    case Viewer_Key::Zoom_In:
        Zoom_To(zoom + 1, middleX, middleY);
        break;
    case Viewer_Key::Zoom_Out:
        Zoom_To(zoom - 1, middleX, middleY);
        break;
    case Viewer_Key::Actual_Size:
        Zoom_To(0, middleX, middleY);
        break;
    case Viewer_Key::Fit: {
        const TargaImage* image = current.image.get();
        Fl_Window* top = window();
        if (image == nullptr || top == nullptr) break;
        const ScreenRoom room = Room_Of(top);
        const int least = Make_Reduced_Copies() ? -reduced.Levels() : 0;
        Zoom_To(Fit_Zoom_Exponent(image->width, image->height, room.areaW - room.frameW,
                                  room.areaH - room.frameH - c_buttonPaneHeight, least),
                middleX, middleY);
        break;
    }
    case Viewer_Key::Open:
        Open_Chosen_File();
        break;
    case Viewer_Key::Save:
    case Viewer_Key::Save_As:
        Save_Picture(key == Viewer_Key::Save_As || current.name.empty());
        break;
    case Viewer_Key::Histogram:
        histogramShown = !histogramShown;
        redraw();
        break;
    case Viewer_Key::Not_Ours:
        break;
    }
    Show_Status();
}

// The least zoom the reduced copies allow (100 % without them).
int ImageWidget::Least_Zoom() const { return reducedMade ? -reduced.Levels() : 0; }

// Made on the first zoom out after each change of the picture, and kept until the next.
bool ImageWidget::Make_Reduced_Copies() {
    if (reducedMade) return true;
    if (current.image == nullptr) return false;
    Memory_Scope memoryScope;
    reducedMade = reduced.Make(*current.image, c_reducedLevels);
    if (!reducedMade) lastMessages.Add(Message_Kind::Error, "Not enough memory to zoom out.");
    return reducedMade;
}

// Zooms to the exponent (kept within the zoom's range, and zoomed out no further than the
// reduced copies go) keeping the picture point at (anchorX, anchorY) from the view's corner
// where it is, as far as the new view allows.
void ImageWidget::Zoom_To(int exponent, int anchorX, int anchorY) {
    exponent = Clamp_Zoom_Exponent(exponent);
    lastMessages = Command_Messages();  // the status line goes back to the picture and its zoom
    if (exponent < 0 && current.image != nullptr)
        exponent = Make_Reduced_Copies() ? std::max(exponent, Least_Zoom()) : 0;
    if (exponent == zoom) return;
    anchorX = std::max(0, std::min(anchorX, layout.viewWidth));
    anchorY = std::max(0, std::min(anchorY, layout.viewHeight));
    const long long x = Anchored_Scroll(scrollX, anchorX, zoom, exponent);
    const long long y = Anchored_Scroll(scrollY, anchorY, zoom, exponent);
    scrollX = static_cast<int>(std::max(0LL, std::min(x, static_cast<long long>(INT_MAX))));
    scrollY = static_cast<int>(std::max(0LL, std::min(y, static_cast<long long>(INT_MAX))));
    zoom = exponent;
    Redraw();
}

// The window as large as the zoomed picture and the command pane, as far as the screen
// allows.
void ImageWidget::Redraw() {
    Fl_Window* top = window();
    if (top == nullptr) return;
    const ScreenRoom room = Room_Of(top);
    const TargaImage* image = current.image.get();
    if (zoom < 0 && image != nullptr && !Make_Reduced_Copies()) zoom = 0;
    zoom = std::max(zoom, image != nullptr ? Least_Zoom() : zoom);
    const int imageW = image != nullptr ? static_cast<int>(std::min<long long>(Zoomed_Length(image->width, zoom), INT_MAX)) : 0;
    const int imageH = image != nullptr ? static_cast<int>(std::min<long long>(Zoomed_Length(image->height, zoom), INT_MAX)) : 0;
    layout = Plan_Viewer_Layout(imageW, imageH, room.areaW - room.frameW,
                                room.areaH - room.frameH, Fl::scrollbar_size());
    shownWidth = imageW;
    shownHeight = imageH;
    scrollX = std::max(0, std::min(scrollX, layout.maxScrollX));
    scrollY = std::max(0, std::min(scrollY, layout.maxScrollY));

    Move_Window_Into_Room(top, room, layout.windowWidth, layout.windowHeight);
    // The window has no resizable area (the toolkit's default), so resizing it leaves its
    // children as they are: the command boxes stay put, and the viewer is sized here to cover
    // the whole window, so that a repaint of any part of the image reaches draw.
    size(layout.windowWidth, layout.windowHeight);
    statusLine->size(layout.windowWidth, c_statusHeight);
    Place_Scrollbars();
    Show_Status();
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

// Moves the view to show the zoomed picture from (x, y), kept within it, and repaints it.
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

// The line is read once.  Undo and redo (by the table's column, not their names) are done at
// once; any other line runs on the command thread while the window goes on drawing the picture
// as it was, with the wait cursor, and a line entered meanwhile is refused.
void ImageWidget::Run_Command() {
    if (runner.Busy()) return;
    const Command_Line line = Parse_Command_Line(commandInput->value());
    commandInput->Remember_Line();
    const Picture_Effect effect = line.command != nullptr ? line.command->effect : Picture_Effect::Changes;
    if ((effect != Picture_Effect::Undo && effect != Picture_Effect::Redo) || !line.refusal.empty()) {
        Start_Picture_Command(line);
        return;
    }
    Command_Messages messages;
    Step_History(effect == Picture_Effect::Undo, messages);
    lastMessages = messages;
    pixelText.clear();
    Show_Status();
}

// The window takes the restored picture's size; the view starts at its corner when the size
// changed.
void ImageWidget::Step_History(bool undo, Command_Messages& messages) {
    const int oldWidth = current.image != nullptr ? current.image->width : 0;
    const int oldHeight = current.image != nullptr ? current.image->height : 0;
    const bool stepped = undo ? history.Undo(current) : history.Redo(current);
    if (!stepped) {
        messages.Add(Message_Kind::Note, undo ? "Nothing to undo." : "Nothing to redo.");
        return;
    }
    Picture_Changed(oldWidth, oldHeight);
}

namespace {

bool Same_Picture(const TargaImage* a, const TargaImage* b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (a->width != b->width || a->height != b->height) return false;
    if (a->pixels == nullptr || b->pixels == nullptr) return a->pixels == b->pixels;
    return std::memcmp(a->pixels, b->pixels, TargaImage::Byte_Count(a->width, a->height)) == 0;
}

// The steps may hold a quarter of the memory that would be free without them.
uint64_t Undo_Budget(uint64_t held) {
    const uint64_t obtainable = Obtainable_Memory();
    return obtainable / 4 + held / 4;
}

}  // namespace

// Starts a line on the command thread, on the picture as it is: the command leaves it alone
// and makes a new one where it changes anything, so the picture shown becomes the undo step
// and no copy is needed.  The command's lines go to standard output as they always have, and
// to the status line as they come.
void ImageWidget::Start_Picture_Command(const Command_Line& line) {
    pending = Pending_Command();
    pending.effect = line.command != nullptr ? line.command->effect : Picture_Effect::Leaves;
    pending.fileName = line.command != nullptr && line.command->Takes_File() && line.Word(0) != nullptr ? line.Word(0) : "";
    pending.undoBudget = Undo_Budget(history.Bytes());
    {
        const std::lock_guard<std::mutex> hold(arrivingMutex);
        arriving = Command_Messages();
    }
    Fl_Window* top = window();
    if (top != nullptr) top->cursor(FL_CURSOR_WAIT);
    // On the command thread: the toolkit is not touched there, only woken.
    const Message_Sink sink = [this](Message_Kind kind, const std::string& text) {
        Print_Message_Line(text);
        {
            const std::lock_guard<std::mutex> hold(arrivingMutex);
            arriving.Add(kind, text);
        }
        if (!arrivalPosted.exchange(true)) Fl::awake(Messages_Arrived, this);
    };
    runner.Start(line, current.image.get(), sink, [this]() { Fl::awake(Command_Ended, this); });
    progressBand->Follow(runner.Watch());
}

// On the event loop: the running command's lines so far go to the status line.
void ImageWidget::Messages_Arrived(void* viewer) {
    ImageWidget* widget = static_cast<ImageWidget*>(viewer);
    widget->arrivalPosted.store(false);
    {
        const std::lock_guard<std::mutex> hold(widget->arrivingMutex);
        widget->lastMessages = widget->arriving;
    }
    widget->Show_Status();
}

// On the event loop once the command has ended (a wake-up left over from a command the
// window already finished finds none waiting).
void ImageWidget::Command_Ended(void* viewer) {
    ImageWidget* widget = static_cast<ImageWidget*>(viewer);
    if (widget->runner.Done()) widget->Finish_Picture_Command();
}

void ImageWidget::Finish_Picture_Command() {
    std::unique_ptr<TargaImage> changed;
    const bool succeeded = runner.Finish(changed);
    progressBand->Stop();
    {
        const std::lock_guard<std::mutex> hold(arrivingMutex);
        lastMessages = arriving;
    }
    pixelText.clear();
    // A loaded picture larger than the screen opens fitted to it; the zoom stays as it was
    // when the load changed nothing.
    const TargaImage* const incoming = changed.get();
    const int zoomBefore = zoom;
    if (pending.effect == Picture_Effect::Replaces && succeeded && incoming != nullptr) Fit_Large_Picture(*incoming);
    Record_Change(succeeded, std::move(changed));
    if (incoming != nullptr && current.image.get() != incoming) zoom = zoomBefore;
    Show_Status();
    // The box shows its text cursor while the mouse is over it; elsewhere the default.
    Fl_Window* top = window();
    if (top != nullptr)
        top->cursor(Fl::event_inside(commandInput) ? FL_CURSOR_INSERT : FL_CURSOR_DEFAULT);
}

// A picture the finished command made replaces the current one, which becomes the newest undo
// step; a cancelled or failed command made none, and a command that made the same pixels
// again changed nothing.
void ImageWidget::Record_Change(bool succeeded, std::unique_ptr<TargaImage> changed) {
    if (pending.effect == Picture_Effect::Names && succeeded) {
        current.name = pending.fileName;
        history.Mark_Saved(current);
    }
    if (changed == nullptr || Same_Picture(current.image.get(), changed.get())) return;
    const int oldWidth = current.image != nullptr ? current.image->width : 0;
    const int oldHeight = current.image != nullptr ? current.image->height : 0;
    Picture_State before;
    before.image = std::move(current.image);
    before.name = current.name;
    before.id = current.id;
    current.image = std::move(changed);
    if (!history.Record(std::move(before), current, pending.undoBudget))
        lastMessages.Add(Message_Kind::Warning, "Not enough memory to keep this step for undo.");
    if (pending.effect == Picture_Effect::Replaces && succeeded) {
        current.name = pending.fileName;
        history.Mark_Saved(current);
    }
    Picture_Changed(oldWidth, oldHeight);
}

void ImageWidget::Picture_Changed(int oldWidth, int oldHeight) {
    reduced.Clear();
    reducedMade = false;
    const TargaImage* image = current.image.get();
    if (image == nullptr || image->width != oldWidth || image->height != oldHeight) scrollX = scrollY = 0;
    Redraw();
}

// While backslash shows the picture before the last command, the current one is in the
// undo history: Enter waits until it is back.  "help" alone shows its list in the help panel
// (and on the terminal, as every command's messages): the status line has room for one line.
void ImageWidget::CommandCallback(Fl_Widget*, void* viewer) {
    ImageWidget* widget = static_cast<ImageWidget*>(viewer);
    if (widget->beforeShown || widget->runner.Busy()) return;
    const Command_Line line = Parse_Command_Line(widget->commandInput->value());
    if (line.command == nullptr || line.command != Find_Command("help") || line.Count() != 0 ||
        !line.refusal.empty()) {
        widget->Run_Command();
        return;
    }
    widget->commandInput->Remember_Line();
    std::string text;
    for (const std::string& help : Help_Lines()) {
        Print_Message_Line(help);
        text += help + "\n";
    }
    widget->Show_Help(text);
}

// A running command is cancelled first: what it leaves decides whether there is work to lose.
void ImageWidget::CloseCallback(Fl_Widget* window, void* viewer) {
    ImageWidget* widget = static_cast<ImageWidget*>(viewer);
    if (widget->runner.Busy()) {
        widget->runner.Cancel();
        widget->Finish_Picture_Command();
    }
    if (widget->Ask_Before_Closing())
        window->hide();
    else
        widget->Take_Keyboard();
}

// Escape in the question (or its close button) means stay: a second stray Escape must not
// lose the work either; nor may Enter, so Enter stays too (Escape, Enter, Enter must never
// save over the file and quit).
bool ImageWidget::Ask_Before_Closing() {
    if (!history.Unsaved(current)) return true;
    enum { Quit, Save, Stay };
    // Each button's underlined letter chooses it, alone or with Alt.
    const int choice = Ask_Question(window(), "Unsaved changes", "The picture has changes that are not saved.",
                                    {"&Quit without saving", "&Save...", "S&tay"}, Stay, Stay);
    if (choice == Quit) return true;
    return choice == Save && Save_Before_Closing();
}

// Saves under a name the user chooses (the picture's own offered); the messages of a save
// that fails show in the status line and the window stays.
bool ImageWidget::Save_Before_Closing() {
    std::string name = Choose_File_To_Save(window(), current.name);
    if (name.empty()) return false;
    Command_Messages messages;
    bool saved;
    {
        Message_Sink_Scope sink([&messages](Message_Kind kind, const std::string& text) {
            Print_Message_Line(text);
            messages.Add(kind, text);
        });
        Memory_Scope memoryScope;
        saved = current.image->Save_Image(&name[0]);
    }
    lastMessages = messages;
    Show_Status();
    return saved;
}

void ImageWidget::Take_Keyboard() {
    Fl_Window* top = window();
    if (top != nullptr && top->shown()) top->show();  // raised, and given the keyboard again
    commandInput->take_focus();
}

void ImageWidget::Show_Help(const std::string& text) {
    Show_Help_Panel(window(), text, [this]() { Take_Keyboard(); });
}

// The line goes through the command box as typed lines do: it joins the history, its change
// becomes an undo step, and the box holds it selected afterwards.
void ImageWidget::Run_Line(const std::string& line) {
    commandInput->value(line.c_str(), static_cast<int>(line.size()));
    Run_Command();
    commandInput->take_focus();
    commandInput->position(commandInput->size(), 0);
}

void ImageWidget::Open_Chosen_File() {
    if (runner.Busy()) return;
    const std::string name = Choose_File_To_Open(current.name);
    Take_Keyboard();
    if (!name.empty()) Run_Line("load " + Name_As_Typed(name));
}

// Saving under the picture's own name needs no question: it is the file the picture came from
// or was last saved as.  A name chosen for it may replace a file only once the user agrees.
void ImageWidget::Save_Picture(bool choose_name) {
    if (runner.Busy()) return;
    if (current.image == nullptr) {
        lastMessages = Command_Messages();
        lastMessages.Add(Message_Kind::Error, "No image to save.");
        Show_Status();
        return;
    }
    std::string name = current.name;
    if (choose_name) {
        name = Choose_File_To_Save(window(), current.name);
        Take_Keyboard();
        if (name.empty()) return;
    }
    Run_Line("save " + Name_As_Typed(name));
}

// A path inside the working directory is loaded by its name from there, as it would be typed.
void ImageWidget::Load_Dropped(const std::string& dropped) {
    std::string path = First_Dropped_File(dropped);
    if (path.empty() || runner.Busy() || beforeShown) return;
    std::vector<char> directory(4096);
    if (getcwd(directory.data(), directory.size()) != nullptr) {
        const std::string here = std::string(directory.data()) + "/";
        if (path.compare(0, here.size(), here) == 0 && path.size() > here.size()) path = path.substr(here.size());
    }
    Run_Line("load " + Name_As_Typed(path));
}

// Backslash held swaps the newest undo step in, and its release swaps it back, keeping the
// view where it was.  The current picture's reduced copies are kept aside meanwhile, so that
// letting go does not make them again.
void ImageWidget::Show_Before(bool held) {
    if (held == beforeShown || runner.Busy()) return;
    const int oldWidth = current.image != nullptr ? current.image->width : 0;
    const int oldHeight = current.image != nullptr ? current.image->height : 0;
    const int keptX = scrollX, keptY = scrollY;
    const bool swapped = held ? history.Undo(current) : history.Redo(current);
    if (!swapped) {
        if (held) {
            lastMessages = Command_Messages();
            lastMessages.Add(Message_Kind::Note, "Nothing before this.");
            Show_Status();
        }
        return;
    }
    beforeShown = held;
    if (held) {
        reducedAside = std::move(reduced);
        reducedAsideMade = reducedMade;
        scrollAsideX = keptX;
        scrollAsideY = keptY;
        Picture_Changed(oldWidth, oldHeight);
        if (current.image != nullptr && current.image->width == oldWidth && current.image->height == oldHeight)
            Scroll_To(keptX, keptY);
    } else {
        reduced = std::move(reducedAside);
        reducedMade = reducedAsideMade;
        reducedAside.Clear();
        scrollX = scrollAsideX;
        scrollY = scrollAsideY;
        Redraw();
    }
    Show_Status();
}

void ImageWidget::Show_Choices(const std::vector<std::string>& choices) {
    std::string text;
    for (const std::string& choice : choices) text += (text.empty() ? "" : "  ") + choice;
    lastMessages = Command_Messages();
    lastMessages.Add(Message_Kind::Note, text);
    pixelText.clear();
    Show_Status();
}

// The zoom at which Ctrl+9 would show the incoming picture, when it does not fit the screen
// at 100 %; the view starts at its corner.
void ImageWidget::Fit_Large_Picture(const TargaImage& incoming) {
    Fl_Window* top = window();
    if (top == nullptr || incoming.width <= 0 || incoming.height <= 0) return;
    const ScreenRoom room = Room_Of(top);
    const int roomW = room.areaW - room.frameW, roomH = room.areaH - room.frameH - c_buttonPaneHeight;
    if (incoming.width <= roomW && incoming.height <= roomH) return;
    zoom = Fit_Zoom_Exponent(incoming.width, incoming.height, roomW, roomH, -c_reducedLevels);
    scrollX = scrollY = 0;
}
