// The status line's texts.
#include "viewer/StatusText.h"

#include <vector>

#include "image/TargaImage.h"
#include "viewer/Zoom.h"

void Command_Messages::Add(Message_Kind kind, const std::string& line) {
    if (!status_.text.empty()) status_.text += "  ";
    status_.text += line;
    if (kind == Message_Kind::Error) status_.error = true;
}

std::string Picture_Text(const std::string& name, const TargaImage* image, int zoom_exponent) {
    if (image == nullptr || image->pixels == nullptr) return "";
    std::string text = name.empty() ? std::string("(unnamed)") : name;
    text += "  " + std::to_string(image->width) + " x " + std::to_string(image->height);
    return text + "  " + Zoom_Text(zoom_exponent);
}

std::string Pixel_Text(const TargaImage& image, int x, int y) {
    const unsigned char* pixel = image.pixels + (static_cast<size_t>(y) * image.width + x) * 4;
    unsigned char rgb[3];
    Straighten_Pixels(pixel, 1, rgb);
    return "x " + std::to_string(x) + "  y " + std::to_string(y) + "  R " + std::to_string(rgb[0]) + " G " +
           std::to_string(rgb[1]) + " B " + std::to_string(rgb[2]) + " A " + std::to_string(pixel[3]);
}

std::string Fit_Text(const std::string& text, int width, const std::function<int(const std::string&)>& measure) {
    if (measure(text) <= width) return text;
    static const std::string ellipsis = "\xE2\x80\xA6";
    // The places where a character starts: the text may be cut before any of them.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    // The longest start that fits with the ellipsis: widths grow with the length.
    size_t low = 0, high = cuts.size();  // cuts[low] fits (0 always taken); cuts[high] does not
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        if (measure(text.substr(0, cuts[middle]) + ellipsis) <= width)
            low = middle;
        else
            high = middle;
    }
    return text.substr(0, cuts.empty() ? 0 : cuts[low]) + ellipsis;
}
