// What the window's status line says: the last command's messages, the picture's name, size
// and zoom, or the value of the pixel under the mouse.  Text only; the window draws it.
#ifndef PIXMILL_STATUSTEXT_H
#define PIXMILL_STATUSTEXT_H

#include <functional>
#include <string>

#include "system/Messages.h"

class TargaImage;

struct Status_Text {
    std::string text;
    bool error = false;  // drawn as an error
};

// The lines one command reported, in order; errors mark the whole line as an error.
class Command_Messages {
public:
    void Add(Message_Kind kind, const std::string& line);
    bool Empty() const { return status_.text.empty(); }
    // The lines joined by two spaces, as the status line has room for one line only.
    const Status_Text& Line() const { return status_; }

private:
    Status_Text status_;
};

// "photo.jpg  4000 x 3000  25%"; empty without a picture.
std::string Picture_Text(const std::string& name, const TargaImage* image, int zoom_exponent);

// "x 12  y 5  R 200 G 100 B 50 A 128" for image pixel (x, y): its straight colour, as shown,
// and its alpha.  The pixel must lie in the image.
std::string Pixel_Text(const TargaImage& image, int x, int y);

// The text as the status line shows it in `width` pixels: whole when it fits, otherwise as
// many whole characters as fit before an ellipsis ("\xE2\x80\xA6").  `measure` gives a text's
// width in pixels.
std::string Fit_Text(const std::string& text, int width, const std::function<int(const std::string&)>& measure);

#endif
