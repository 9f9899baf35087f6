// The viewer widget: runs each line entered in its command box through the interpreter,
// then sizes the window to the current image and draws it below the box.
#include "ImageWidget.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include "Constants.h"
#include "ScriptHandler.h"
#include "TargaImage.h"

namespace {

const int c_border = 10;
const int c_buttonHeight = 30;
const int c_commandTextWidth = 120;
const int c_commandInputBoxWidth = 200;
const int c_buttonPaneHeight = 50;
const int c_minWindowWidth = 350;
const int c_minWindowHeight = 100;

// Offsets from the viewer's middle: at the least width (middle 175) the label box spans
// x 10 to 130 and the input box, touching it, x 130 to 330.
const int c_labelOffset = 165;
const int c_inputOffset = c_labelOffset - c_commandTextWidth;

template <typename T>
T Max(T a, T b) {
    return a > b ? a : b;
}

}  // namespace

ImageWidget::ImageWidget(int x, int y, int w, int h, char* label)
    : Fl_Widget(x, y, Max(w, c_minWindowWidth), Max(h, c_minWindowHeight), label),
      currentImage(nullptr) {
    // Both boxes become children of the current group (the window), not of the viewer.
    const int middle = this->w() / 2;
    commandLabel = new Fl_Box(middle - c_labelOffset, c_border, c_commandTextWidth,
                              c_buttonHeight, "Enter Command:");
    commandInput = new Fl_Input(middle - c_inputOffset, c_border, c_commandInputBoxWidth,
                                c_buttonHeight, "");
    commandInput->callback(CommandCallback, this);
    // Enter runs the line even when it is unchanged, so Enter again repeats the command.
    commandInput->when(FL_WHEN_ENTER_KEY_ALWAYS);
}

ImageWidget::~ImageWidget() { delete currentImage; }

// Draws the image only: no box and no label of the viewer's own.  The viewer stands at x 0
// of the window, so the centring offset is a window position.
void ImageWidget::draw() {
    if (currentImage == nullptr || currentImage->width <= 0 || currentImage->height <= 0) return;
    unsigned char* rgb = currentImage->To_RGB();
    if (rgb == nullptr) return;  // no memory for the converted copy: the view stays empty
    const int left = w() > currentImage->width ? (w() - currentImage->width) / 2 : 0;
    fl_draw_image(rgb, left, y() + c_buttonPaneHeight, currentImage->width, currentImage->height,
                  3, 0);
    delete[] rgb;
}

void ImageWidget::Redraw() {
    Fl_Group* window = parent();
    if (window == nullptr) return;
    int width = c_minWindowWidth, height = c_minWindowHeight;
    if (currentImage != nullptr) {
        width = Max(currentImage->width, c_minWindowWidth);
        height = Max(currentImage->height + c_buttonPaneHeight, c_minWindowHeight);
    }
    window->size(width, height);
    // The window has no resizable area (the toolkit's default), so resizing it leaves its
    // children as they are: the command boxes stay put, and the viewer is sized here to cover
    // the whole window, so that a repaint of any part of the image reaches draw.
    size(width, height);
    window->redraw();
}

void ImageWidget::CommandCallback(Fl_Widget* input, void* viewer) {
    ImageWidget* widget = static_cast<ImageWidget*>(viewer);
    CScriptHandler::HandleCommand(static_cast<Fl_Input*>(input)->value(), widget->currentImage);
    widget->Redraw();
}
