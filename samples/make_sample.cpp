// Writes the bundled sample pictures as 32-bit TGA files: a colourful scene with gradients,
// hard edges, a pure-blue backdrop patch and translucent areas, and a same-size overlay for
// the compositing commands.  Usage: make-sample OUTPUT_DIR
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int c_width = 320;
const int c_height = 240;

struct Pixel {
    unsigned char r, g, b, a;
};

Pixel Scene(int x, int y) {
    Pixel p;
    // Diagonal rainbow gradient as the background.
    const double t = (x + y) / double(c_width + c_height);
    p.r = static_cast<unsigned char>(127.5 + 127.5 * std::sin(6.2831853 * t));
    p.g = static_cast<unsigned char>(127.5 + 127.5 * std::sin(6.2831853 * (t + 1.0 / 3)));
    p.b = static_cast<unsigned char>(127.5 + 127.5 * std::sin(6.2831853 * (t + 2.0 / 3)));
    p.a = 255;
    // A hard-edged disc with a radial shade.
    const double dx = x - 100, dy = y - 110;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < 60) {
        p.r = 250;
        p.g = static_cast<unsigned char>(200 - d * 2);
        p.b = 40;
    }
    // Checkerboard strip with fine detail along the bottom.
    if (y >= 200 && ((x / 8 + y / 8) % 2 == 0)) p.r = p.g = p.b = 20;
    if (y >= 200 && ((x / 8 + y / 8) % 2 == 1)) p.r = p.g = p.b = 235;
    // A pure-blue backdrop patch for the blue-screen key.
    if (x >= 200 && x < 300 && y >= 30 && y < 110) {
        p.r = 0;
        p.g = 0;
        p.b = 255;
        if (x >= 230 && x < 270 && y >= 50 && y < 90) p.r = p.g = p.b = 255;  // a white card
    }
    // Translucent band fading from opaque to clear along the right edge.
    if (x >= 280) p.a = static_cast<unsigned char>(255 - (x - 280) * 6);
    // A fully transparent notch.
    if (x < 30 && y < 30) p.a = 0;
    return p;
}

Pixel Overlay(int x, int y) {
    Pixel p;
    p.r = static_cast<unsigned char>(x * 255 / (c_width - 1));
    p.g = 60;
    p.b = static_cast<unsigned char>(y * 255 / (c_height - 1));
    // Soft vertical bands of varying opacity.
    p.a = static_cast<unsigned char>(((x / 40) % 2 == 0) ? 255 : 96 + (y % 64));
    return p;
}

bool Write_Tga(const std::string& path, Pixel (*picture)(int, int)) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    unsigned char header[18] = {0};
    header[2] = 2;  // uncompressed true colour
    header[12] = c_width & 255;
    header[13] = c_width >> 8;
    header[14] = c_height & 255;
    header[15] = c_height >> 8;
    header[16] = 32;
    header[17] = 8 | 32;  // eight alpha bits, first row at the top
    std::fwrite(header, 1, sizeof header, file);
    std::vector<unsigned char> row(c_width * 4);
    for (int y = 0; y < c_height; ++y) {
        for (int x = 0; x < c_width; ++x) {
            const Pixel p = picture(x, y);
            row[x * 4 + 0] = p.b;
            row[x * 4 + 1] = p.g;
            row[x * 4 + 2] = p.r;
            row[x * 4 + 3] = p.a;
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    if (!Write_Tga(dir + "/sample.tga", Scene) || !Write_Tga(dir + "/overlay.tga", Overlay)) {
        std::fprintf(stderr, "make-sample: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
