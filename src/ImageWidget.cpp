// The viewer widget: runs each line entered in its command box through the interpreter,
// then sizes the window to the current image and draws it below the box.
#include "ImageWidget.h"

#include <FL/Fl.H>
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

template <typename T>
T Max(T a, T b) {
    return a > b ? a : b;
}

}  // namespace

ImageWidget::ImageWidget(int x, int y, int w, int h, char* label)
    : Fl_Widget(x, y, Max(w, c_minWindowWidth), Max(h, c_minWindowHeight), label),
      currentImage(nullptr) {
    const int middle = this->w() / 2;
    commandLabel = new Fl_Box(middle - 165, c_border, c_commandTextWidth, c_buttonHeight,
                              "Enter Command:");
    commandInput = new Fl_Input(middle - 45, c_border, c_commandInputBoxWidth, c_buttonHeight, "");
    commandInput->callback(CommandCallback, this);
    commandInput->when(FL_WHEN_ENTER_KEY_ALWAYS);
}

ImageWidget::~ImageWidget() { delete currentImage; }

void ImageWidget::draw() {
    if (currentImage == nullptr) return;
    unsigned char* rgb = currentImage->To_RGB();
    if (rgb == nullptr) return;
    const int left = w() > currentImage->width ? (w() - currentImage->width) / 2 : 0;
    fl_draw_image(rgb, left, y() + c_buttonPaneHeight, currentImage->width, currentImage->height, 3, 0);
    delete[] rgb;
}

void ImageWidget::Redraw() {
    if (currentImage != nullptr)
        parent()->size(Max(currentImage->width, c_minWindowWidth),
                       Max(currentImage->height + c_buttonPaneHeight, c_minWindowHeight));
    else
        parent()->size(c_minWindowWidth, c_minWindowHeight);
    parent()->redraw();
}

void ImageWidget::CommandCallback(Fl_Widget* input, void* viewer) {
    ImageWidget* widget = static_cast<ImageWidget*>(viewer);
    CScriptHandler::HandleCommand(static_cast<Fl_Input*>(input)->value(), widget->currentImage);
    widget->Redraw();
}
