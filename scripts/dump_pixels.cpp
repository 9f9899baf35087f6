// Loads a picture as pixmill does and writes the image's own bytes (red, green, blue, alpha,
// colour premultiplied, top row first) after a line "WIDTH HEIGHT", so that scripts/corpus-check
// can set every decoded pixel beside a reference decoder's without a second codec in between.
// Usage: dump-pixels INPUT OUTPUT; status 1 when the picture does not load.
#include <cstdio>
#include <memory>

#include "image/TargaImage.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dump-pixels INPUT OUTPUT\n");
        return 2;
    }
    std::unique_ptr<TargaImage> image(TargaImage::Load_Image(argv[1]));
    if (!image) return 1;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 2;
    }
    const size_t bytes = TargaImage::Byte_Count(image->width, image->height);
    const bool written = std::fprintf(out, "%d %d\n", image->width, image->height) > 0 &&
                         std::fwrite(image->pixels, 1, bytes, out) == bytes;
    return std::fclose(out) == 0 && written ? 0 : 2;
}
