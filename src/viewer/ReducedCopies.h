// The reduced copies of an image that the zoomed-out view shows (a mipmap): copy k is the image
// at 1/2^k, each of its pixels the average of the straight colours of the up to 2^k x 2^k image
// pixels it stands for.  They are made once for each new picture, not on every paint.
#ifndef PIXMILL_REDUCEDCOPIES_H
#define PIXMILL_REDUCEDCOPIES_H

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

class TargaImage;

class Reduced_Copies {
public:
    // Replaces the copies with those of `image`, from 1/2 down to 1/2^most_levels: as many of
    // them as fit together in a third of the image's own bytes.  False, with no copies, when
    // their memory cannot be had.
    bool Make(const TargaImage& image, int most_levels);
    void Clear() { levels_.clear(); }

    // How many copies there are: copy 1 to copy Levels().
    int Levels() const { return static_cast<int>(levels_.size()); }
    int Width(int level) const { return levels_[level - 1].width; }
    int Height(int level) const { return levels_[level - 1].height; }
    // Row y of copy `level`: Width(level) straight colours, three bytes each.
    const unsigned char* Row(int level, int y) const {
        const Level& copy = levels_[level - 1];
        return copy.rgb.get() + static_cast<size_t>(y) * copy.width * 3;
    }
    // The bytes all copies hold together.
    size_t Bytes() const;

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    struct Level {
        int width = 0;
        int height = 0;
        std::unique_ptr<unsigned char, Free> rgb;
    };
    std::vector<Level> levels_;
};

#endif
