#include "formats/Orientation.h"

#include <cstdint>
#include <cstdlib>

#include "image/TargaImage.h"
#include "system/MemoryBudget.h"
#include "system/Progress.h"

int Orientation_Passes(int orientation) {
    if (orientation < 2 || orientation > 8) return 0;
    return orientation == 5 || orientation == 7 ? 2 : 1;
}

bool Orient_Upright(unsigned char** pixels, int* width, int* height, int orientation) {
    if (orientation < 2 || orientation > 8) return true;
    // The image's own exact moves do the work; a quarter turn needs a second buffer, asked for
    // first so that running out of memory leaves the buffer as it was, with nothing printed.
    const bool quarter = orientation >= 5;
    if (quarter && !Memory_Fits(uint64_t(*width) * uint64_t(*height) * 4)) return false;
    TargaImage image;
    image.Adopt_Pixels(*pixels, *width, *height);
    bool done = true;
    switch (orientation) {
        case 2: done = image.Mirror(); break;                      // mirrored left to right
        case 3: done = image.Turn(180); break;                     // turned half round
        case 4: done = image.Flip(); break;                        // mirrored top to bottom
        case 5: done = image.Turn(90) && image.Mirror(); break;    // mirrored on the diagonal
        case 6: done = image.Turn(90); break;                      // stored a quarter turn back
        case 7: done = image.Turn(270) && image.Mirror(); break;   // mirrored on the other diagonal
        default: done = image.Turn(270); break;                    // 8: stored a quarter turn on
    }
    // The buffer goes back to the caller, turned or not.
    *pixels = image.pixels;
    *width = image.width;
    *height = image.height;
    image.pixels = nullptr;
    return done && !Cancel_Requested();
}
