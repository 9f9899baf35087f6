// TargaImage: the one in-memory image, its pixel conventions and every image operation.
// Four bytes a pixel (red, green, blue, alpha), row 0 the top row, colour premultiplied.
#ifndef PIXMILL_TARGAIMAGE_H
#define PIXMILL_TARGAIMAGE_H

#include <cstddef>
#include <memory>

struct Picture_Source;

#include "image/ImageMetadata.h"

const int RED = 0;
const int GREEN = 1;
const int BLUE = 2;
const int ALPHA = 3;

extern const unsigned char BACKGROUND[3];

// Stores a straight colour (3 bytes) with the given alpha as a premultiplied pixel (4 bytes).
void RGB_To_RGBA(unsigned char* rgb, unsigned char alpha, unsigned char* rgba);

// The straight colour byte of every (alpha, stored byte) pair, at [alpha * 256 + byte], made by
// RGBA_To_RGB itself so that a lookup is that conversion bit for bit.  Built on first use.
const unsigned char* Straight_Colour_Table();

// Converts count premultiplied pixels (4 bytes each) to straight colour (3 bytes each) through
// that table: the result of RGBA_To_RGB for every pixel.
void Straighten_Pixels(const unsigned char* rgba, size_t count, unsigned char* rgb);

// Prints the message of an operation whose working storage cannot be had (the image is left
// unchanged) and returns false.
bool Report_Out_Of_Memory();

class TargaImage {
public:
    TargaImage();
    // Copies width * height * 4 bytes from source; the caller keeps source.  If the buffer
    // cannot be allocated the image is left empty.
    TargaImage(int w, int h, unsigned char* source);
    ~TargaImage();

    TargaImage(const TargaImage&) = delete;
    TargaImage& operator=(const TargaImage&) = delete;

    // Pixel buffers are allocated with malloc so that a buffer from the codec can be adopted
    // without a copy.  Allocate_Pixels returns null when the size overflows or the memory is not
    // there (Budget_Malloc).
    static unsigned char* Allocate_Pixels(int w, int h);
    // Takes ownership of a buffer from Allocate_Pixels (or the codec) and frees the old one
    // (unless it was borrowed).
    void Adopt_Pixels(unsigned char* buffer, int w, int h);

    // A new image that shows this one's pixels without owning them, so that a command can run
    // on it and be dropped, when cancelled, with this image untouched: operations that write
    // in place first take a copy of their own (Own_Pixels), the others put a new buffer in
    // place of the borrowed one.  This image must outlive the borrower or its adopted buffers.
    TargaImage* Borrow() const;
    bool Borrows_Pixels() const { return borrowed; }
    // Puts the outcome of a command run on a borrower of `image` (or on a copy of the slot
    // that held it) in the slot: an unchanged borrower is dropped, anything else replaces the
    // image.  (A command that changes only the metadata takes its own pixels first, as one that
    // writes in place does, so that it is a change.)
    static void Take_Result(TargaImage*& image, TargaImage* result);
    // What an operation calls before it writes into the pixels in place: a borrowed image
    // copies them into a buffer of its own.  False, after saying so, when that memory is not
    // there.
    bool Own_Pixels();
    static size_t Byte_Count(int w, int h) { return static_cast<size_t>(w) * static_cast<size_t>(h) * 4; }

    // ---- The picture as its file holds it (image/PictureSource.h)
    // The file the pixels were loaded from, while they are that file's pixels as loaded: null
    // once a command has made new pixels (Adopt_Pixels) or may have written into them
    // (Own_Pixels).  Borrowers share it.
    const std::shared_ptr<const Picture_Source>& Source() const { return source_; }
    void Set_Source(std::shared_ptr<const Picture_Source> source) { source_ = std::move(source); }
    // A picture whose pixels still wait in its file: pixels null, width and height the upright
    // picture's, the source set.  Only the interpreter and "thumbnail" meet one.
    static TargaImage* Pending(std::shared_ptr<const Picture_Source> source, int w, int h);
    bool Pixels_Pending() const { return pixels == nullptr && source_ != nullptr; }
    // The decoded pixels of a pending picture (a buffer as Adopt_Pixels takes, of its size): it
    // stays its file's picture.  The picture it replaced is freed.
    void Fill_Pending(unsigned char* buffer);
    // The picture a pending one replaced at its load, kept until its pixels are decoded so that
    // a file that cannot give them leaves that picture current; Take_Before hands it back.
    void Keep_Before(TargaImage* before);
    TargaImage* Take_Before();

    unsigned char* To_RGB();
    void RGBA_To_RGB(unsigned char* rgba, unsigned char* rgb);
    TargaImage* Reverse_Rows();

    static TargaImage* Load_Image(char* filename);
    // As Load_Image, but a format whose pixels can wait (JPEG) gives a pending picture: the file
    // read and its header checked now, with the same messages, the pixels decoded later.
    static TargaImage* Load_Image_Later(char* filename);
    bool Save_Image(char* filename);

    // Colour reduction
    bool To_Grayscale();
    bool Quant_Uniform();
    bool Quant_Populosity();
    bool Quant_Median();
    bool Dither_Threshold();
    bool Dither_Random();
    bool Dither_Ordered();
    bool Dither_Cluster();
    bool Dither_FS();
    bool Dither_Bright();

    // Filtering and resampling
    // False, with the image unchanged, when working memory cannot be had.
    bool Filter_Image(float** kernel, int kw, int kh, bool filter_alpha);
    bool Filter_Box();
    bool Filter_Bartlett();
    bool Filter_Gaussian();
    bool Filter_Edge();
    bool Filter_Enhance();
    bool Half_Size();
    // Refused, with the image unchanged, when a side would grow past c_maxFileSide.
    bool Double_Size();
    // Refused ("Invalid scaling factor.") unless the factor is a finite number above 0 that
    // keeps both sides within c_maxFileSide.
    bool Resize(float factor);
    // To exactly new_width x new_height through the engine of Resize, with a factor per axis.
    bool Resize_To(int new_width, int new_height);
    // Refused ("Invalid rotation angle.") for an angle of 0 or one that is not finite.
    bool Rotate(float angle);

    // Geometry: moves pixels without changing them
    // A quarter turn clockwise (90), a half turn (180) or a quarter turn back (270).
    bool Turn(int degrees);
    bool Flip();    // upside down
    bool Mirror();  // left to right
    // Keeps the w x h rectangle whose top-left pixel is (x, y), clipped to the image.
    bool Crop(int x, int y, int w, int h);

    // Compositing
    bool Comp_Over(TargaImage* other);
    bool Comp_In(TargaImage* other);
    bool Comp_Out(TargaImage* other);
    bool Comp_Atop(TargaImage* other);
    bool Comp_Xor(TargaImage* other);
    bool Difference(TargaImage* other);
    // Draws other over this image (over, with other on top) with its top-left pixel at (x, y);
    // what falls outside this image is dropped.
    bool Place(const TargaImage* other, int x, int y);
    bool Blue_Screen();

    int width;
    int height;
    unsigned char* pixels;
    // EXIF, XMP, the colour profile and the file's name: shared, never changed in place (an
    // operation that changes them puts a new value here).  Null when the picture carries none.
    // Operations that replace the pixels keep it; a borrower shares it.
    Metadata_Pointer metadata;

private:
    bool borrowed = false;  // pixels belong to another image
    std::shared_ptr<const Picture_Source> source_;
    TargaImage* before_ = nullptr;  // owned, while the pixels are pending
};

#endif
