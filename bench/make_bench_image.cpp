// Writes the two deterministic benchmark pictures as uncompressed 32-bit TGA files: a
// photo-like scene (soft gradients, hard-edged shapes, fine texture, sensor-like noise, a
// pure-blue patch and varied alpha) and a same-size overlay for the compositing commands.
// Usage: make-bench-image SIZE SCENE.tga OVERLAY.tga
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Pixel {
    int r, g, b, a;
};

// A fixed integer hash of the position: the same noise on every machine and every run.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Smooth waves along one axis, tabulated once per picture: the costly sines are not per pixel.
std::vector<int> Wave_Table(int size, double cycles, double phase, int amplitude) {
    std::vector<int> table(size);
    for (int i = 0; i < size; ++i)
        table[i] = static_cast<int>(std::lround(amplitude * std::sin(6.283185307179586 * (cycles * i / size + phase))));
    return table;
}

class Scene {
public:
    explicit Scene(int size)
        : n_(size), wx_(Wave_Table(size, 1.3, 0.1, 70)), wy_(Wave_Table(size, 0.8, 0.6, 60)),
          tx_(Wave_Table(size, size / 9.0, 0.0, 14)), ty_(Wave_Table(size, size / 13.0, 0.3, 14)) {}

    Pixel At(int x, int y) const {
        const int s = n_;
        Pixel p;
        // Sky-to-ground gradient with soft waves: the bulk of a photograph.
        p.r = 90 + (x * 110) / s + wx_[x] / 2 + wy_[y] / 3;
        p.g = 60 + (y * 140) / s + wy_[y] / 2;
        p.b = 200 - (y * 150) / s + wx_[x] / 3;
        // Fine texture (fabric, foliage) over the lower third.
        if (y > 2 * s / 3) {
            p.g += tx_[x] + ty_[y];
            p.r += (tx_[x] * ty_[y]) / 14;
        }
        // Hard-edged objects: a shaded disc, a ring and a dark block.
        const long long dx = x - s * 3 / 10, dy = y - s * 2 / 5, r2 = (long long)s * s / 36;
        const long long d2 = dx * dx + dy * dy;
        if (d2 < r2) {
            const int shade = static_cast<int>((d2 * 120) / r2);
            p.r = 240 - shade;
            p.g = 190 - shade;
            p.b = 40 + shade / 4;
        }
        const long long ex = x - s * 7 / 10, ey = y - s * 7 / 10, e2 = ex * ex + ey * ey;
        if (e2 > (long long)s * s / 64 && e2 < (long long)s * s / 40) {
            p.r = 30;
            p.g = 200;
            p.b = 220;
        }
        if (x > s / 10 && x < s / 4 && y > s * 3 / 5 && y < s * 4 / 5) {
            p.r = 25 + (x & 15);
            p.g = 20;
            p.b = 35;
        }
        // A pure-blue backdrop patch with near-blue edges for the blue-screen key.
        if (x > s * 3 / 5 && x < s * 4 / 5 && y > s / 10 && y < s * 3 / 10) {
            const bool rim = (x - s * 3 / 5) < 8 || (s * 4 / 5 - x) < 8;
            p.r = rim ? 4 : 0;
            p.g = rim ? 6 : 0;
            p.b = rim ? 252 : 255;
        } else {
            // Sensor-like noise everywhere but the keyed patch.
            const uint32_t h = Hash(x, y, 1);
            p.r += static_cast<int>(h & 15) - 7;
            p.g += static_cast<int>((h >> 4) & 15) - 7;
            p.b += static_cast<int>((h >> 8) & 15) - 7;
        }
        // Alpha: opaque mostly, a translucent ramp on the right, a clear notch, noisy edges.
        p.a = 255;
        if (x > s * 7 / 8) p.a = 255 - ((x - s * 7 / 8) * 255) / (s - s * 7 / 8);
        if (x < s / 16 && y < s / 16) p.a = 0;
        if (y > s * 15 / 16) p.a = 96 + static_cast<int>(Hash(x, y, 2) & 127);
        p.r = Clamp(p.r);
        p.g = Clamp(p.g);
        p.b = Clamp(p.b);
        p.a = Clamp(p.a);
        return p;
    }

private:
    int n_;
    std::vector<int> wx_, wy_, tx_, ty_;
};

class Overlay {
public:
    explicit Overlay(int size) : n_(size), wx_(Wave_Table(size, 2.0, 0.25, 100)) {}

    Pixel At(int x, int y) const {
        const int s = n_;
        Pixel p;
        p.r = 128 + wx_[x];
        p.g = (y * 255) / s;
        p.b = 255 - (x * 255) / s;
        // Bands of differing opacity, with clear and opaque stripes among them.
        const int band = (x * 12) / s;
        if (band % 4 == 0) p.a = 255;
        else if (band % 4 == 1) p.a = 0;
        else p.a = 40 + (((y * 8) / s) * 30) + static_cast<int>(Hash(x, y, 3) & 7);
        p.r = Clamp(p.r + static_cast<int>(Hash(x, y, 4) & 7) - 3);
        p.a = Clamp(p.a);
        return p;
    }

private:
    int n_;
    std::vector<int> wx_;
};

// Uncompressed true colour, 32 bits a pixel with 8 alpha bits, bottom row first.
template <typename Picture>
bool Write_Tga(const char* path, int size, const Picture& picture) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    unsigned char header[18] = {0};
    header[2] = 2;
    header[12] = size & 255;
    header[13] = (size >> 8) & 255;
    header[14] = size & 255;
    header[15] = (size >> 8) & 255;
    header[16] = 32;
    header[17] = 8;
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    std::vector<unsigned char> row(static_cast<size_t>(size) * 4);
    for (int y = size - 1; ok && y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const Pixel p = picture.At(x, y);
            // Stored straight (not premultiplied), blue, green, red, alpha.
            unsigned char* out = &row[static_cast<size_t>(x) * 4];
            out[0] = static_cast<unsigned char>(p.b);
            out[1] = static_cast<unsigned char>(p.g);
            out[2] = static_cast<unsigned char>(p.r);
            out[3] = static_cast<unsigned char>(p.a);
        }
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: make-bench-image SIZE SCENE.tga OVERLAY.tga\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 65535) {
        std::fprintf(stderr, "make-bench-image: SIZE must be 16 to 65535\n");
        return 2;
    }
    if (!Write_Tga(argv[2], size, Scene(size)) || !Write_Tga(argv[3], size, Overlay(size))) {
        std::fprintf(stderr, "make-bench-image: cannot write the pictures\n");
        return 1;
    }
    return 0;
}
