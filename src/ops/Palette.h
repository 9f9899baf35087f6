// The nearest-palette search shared by the quantizers, and the mapping of every pixel's
// straight colour to its nearest palette colour.
#ifndef PIXMILL_PALETTE_H
#define PIXMILL_PALETTE_H

#include <cstdint>

#include "image/TargaImage.h"

const int c_maxPaletteSize = 256;

// Colour space cut into 32 x 32 x 32 cells of 8 x 8 x 8 colours; the cell of a colour is also
// its populosity bucket: red in bits 10-14, green in bits 5-9, blue in bits 0-4.
const int c_colourCells = 32768;
inline int Colour_Cell(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }


// Finds, for a colour, the first palette entry at the smallest squared distance (a later
// entry wins only when strictly nearer), as a full scan of the palette in order would.  The
// colours are cut into search cells of 4 x 4 x 4; for every cell in use it keeps the entries
// that can be nearest to some colour of the cell: those whose least distance to the cell is at
// most the smallest greatest distance of any entry.  Every entry at the least distance from a
// colour passes that test, so scanning the kept entries in palette order finds the same one.
class Palette_Search {
public:
    Palette_Search();
    ~Palette_Search();
    Palette_Search(const Palette_Search&) = delete;
    Palette_Search& operator=(const Palette_Search&) = delete;

    // palette holds count entries of red, green, blue (1 .. 256); used_cells one flag per
    // colour cell (c_colourCells), non-zero for the cells of the colours that will be looked
    // up.  False when memory runs out or the palette is empty.
    bool Prepare(const unsigned char* palette, int count, const unsigned char* used_cells);
    // The index of the nearest entry; any colour may be asked, those of used cells are fast.
    int Nearest(int r, int g, int b) const;
    int Size() const { return count_; }

private:
    static const int c_searchCells = 1 << 18;
    static int Search_Cell(int r, int g, int b) { return (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2); }

    int Nearest_In_All(int r, int g, int b) const;
    int Collect_Candidates(int cell, unsigned char* list) const;
    bool Build_Lists(const unsigned char* used_cells);
    void Release();

    int count_;
    int red_[c_maxPaletteSize];
    int green_[c_maxPaletteSize];
    int blue_[c_maxPaletteSize];
    uint32_t* list_start_;    // per search cell: where its list begins in lists_
    uint16_t* list_length_;   // per search cell: 0 when the cell was not prepared
    unsigned char* lists_;    // the candidate lists one after another, each in palette order
};

// Replaces the colour of every pixel of the image by the palette entry nearest to its straight
// colour, stored again premultiplied by the pixel's own alpha (as RGB_To_RGBA does); alpha is
// unchanged.
void Map_To_Palette(TargaImage& image, const Palette_Search& search, const unsigned char* palette);

#endif
