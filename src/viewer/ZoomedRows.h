// The zoomed picture a row at a time, in straight colour, for painting: what the view hands
// the toolkit for each line it draws.  No toolkit here, so tests and benchmarks reach it.
#ifndef PIXMILL_ZOOMEDROWS_H
#define PIXMILL_ZOOMEDROWS_H

#include <vector>

#include "viewer/ReducedCopies.h"

class TargaImage;

// Writes the straight colours (three bytes each) of `count` pixels of the zoomed picture's row
// y from column x on.  Zoomed in, each image pixel of the row is converted once and repeated;
// zoomed out (the copies must reach 1/2^-zoom), the row is a reduced copy's, already straight.
// `span` is working room the caller keeps between rows.
void Zoomed_Row(const TargaImage& image, const Reduced_Copies& reduced, int zoom, int x, int y, int count,
                unsigned char* rgb, std::vector<unsigned char>& span);

#endif
