// The viewer: a command box above a view of the current image, which it owns.
#ifndef PIXMILL_IMAGEWIDGET_H
#define PIXMILL_IMAGEWIDGET_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Widget.H>

class TargaImage;

class ImageWidget : public Fl_Widget {
public:
    ImageWidget(int x, int y, int w, int h, char* label);
    ~ImageWidget() override;

    TargaImage* Get_Image() { return currentImage; }
    void draw() override;
    void Redraw();
    static void CommandCallback(Fl_Widget* input, void* viewer);

private:
    TargaImage* currentImage;
    Fl_Box* commandLabel;
    Fl_Input* commandInput;
};

#endif
