// Tests of the nearest-palette search: the same entry as a full scan in palette order (first
// of the equally near), for prepared and unprepared colours, and the straight-colour table.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ops/Palette.h"
#include "support/TestSupport.h"

namespace {

int Scan(const std::vector<unsigned char>& palette, int r, int g, int b) {
    int best = 0, best_distance = 1 << 30;
    for (size_t k = 0; k * 3 < palette.size(); ++k) {
        const int dr = r - palette[k * 3], dg = g - palette[k * 3 + 1], db = b - palette[k * 3 + 2];
        if (dr * dr + dg * dg + db * db < best_distance) {
            best_distance = dr * dr + dg * dg + db * db;
            best = static_cast<int>(k);
        }
    }
    return best;
}

TEST(PaletteSearch, FindsTheFirstNearestEntryLikeAFullScan) {
    std::mt19937 random(17);
    // Palettes on coarse grids repeat colours and make many distances tie.
    const struct {
        int count, step;
        bool all_cells_used;
    } cases[] = {{1, 1, true}, {2, 255, true}, {7, 40, true}, {64, 8, false}, {256, 1, true}, {256, 32, true}, {200, 17, false}};
    for (const auto& c : cases) {
        std::vector<unsigned char> palette;
        for (int i = 0; i < c.count * 3; ++i) palette.push_back(static_cast<unsigned char>(std::min(255, static_cast<int>(random() % (256 / c.step + 1)) * c.step)));
        std::vector<unsigned char> used(c_colourCells, c.all_cells_used ? 1 : 0);
        if (!c.all_cells_used)
            for (int cell = 0; cell < c_colourCells; cell += 3) used[cell] = 1;
        Palette_Search search;
        ASSERT_TRUE(search.Prepare(palette.data(), c.count, used.data()));
        EXPECT_EQ(c.count, search.Size());
        int mismatches = 0;
        for (int r = 0; r < 256; r += 7)
            for (int g = 0; g < 256; g += 5)
                for (int b = 0; b < 256; ++b)
                    if (search.Nearest(r, g, b) != Scan(palette, r, g, b) && ++mismatches < 4)
                        ADD_FAILURE() << c.count << " entries, colour " << r << "," << g << "," << b;
        EXPECT_EQ(0, mismatches);
    }
}

TEST(PaletteSearch, WorksWithoutPreparedCellsAndRefusesAnEmptyPalette) {
    const std::vector<unsigned char> palette = {10, 10, 10, 0, 0, 0, 10, 10, 10, 0, 0, 0};
    Palette_Search search;
    ASSERT_TRUE(search.Prepare(palette.data(), 4, nullptr));
    EXPECT_EQ(0, search.Nearest(9, 9, 9));
    EXPECT_EQ(1, search.Nearest(5, 5, 4));
    EXPECT_EQ(0, search.Nearest(5, 5, 5));  // equally near to entries 0 and 1: the first
    EXPECT_FALSE(search.Prepare(palette.data(), 0, nullptr));
    EXPECT_EQ(0, search.Size());
}

}  // namespace
