/*
 * Keeps two kinds of metadata for each thread: what decoders report, and what encoders are to
 * write. The setters copy each piece into a thread-local Image_Metadata, which Take_Found_Metadata
 * moves out before starting empty again. Metadata_To_Write_Scope builds an Outgoing on the heap
 * for the current save and puts the previous one back when destroyed, so scopes on one thread must
 * end in reverse order.
 */
#include "formats/FileMetadata.h"

#include <cstring>
#include <memory>
#include <utility>

#include "image/ExifBlock.h"

const char c_xmpJpegName[] = "http://ns.adobe.com/xap/1.0/";
const size_t c_xmpJpegNameBytes = sizeof c_xmpJpegName;  // with its zero byte
const char c_xmpPngKeyword[] = "XML:com.adobe.xmp";

namespace {

thread_local Image_Metadata t_found;

// What the encoders write during a save: the picture's own XMP and profile, and its EXIF block
// as made true for the saved size.
struct Outgoing {
    std::vector<unsigned char> exif;
    const std::vector<unsigned char>* xmp;
    const std::vector<unsigned char>* icc;
};
thread_local const Outgoing* t_outgoing = nullptr;

// The empty vector handed out for each piece when no scope is active, since Metadata_For_Encoder
// holds references and needs a live object.
const std::vector<unsigned char> c_none;

void Keep(std::vector<unsigned char>& piece, const unsigned char* bytes, size_t size) {
    // Null, empty or oversized input leaves the piece untouched, so an earlier accepted piece
    // stays.
    if (bytes == nullptr || size == 0 || size > c_maxMetadataBytes) return;
    piece.assign(bytes, bytes + size);
}

}  // namespace

void Set_Found_Exif(const unsigned char* bytes, size_t size) {
    // The header is stripped only when it matches in full; a shorter block is kept as given.
    if (bytes != nullptr && size >= sizeof c_exifHeader && std::memcmp(bytes, c_exifHeader, sizeof c_exifHeader) == 0) {
        bytes += sizeof c_exifHeader;
        size -= sizeof c_exifHeader;
    }
    Keep(t_found.exif, bytes, size);
}

void Set_Found_Xmp(const unsigned char* bytes, size_t size) { Keep(t_found.xmp, bytes, size); }
void Set_Found_Icc(const unsigned char* bytes, size_t size) { Keep(t_found.icc, bytes, size); }

const Image_Metadata& Found_Metadata() { return t_found; }

std::shared_ptr<Image_Metadata> Take_Found_Metadata() {
    auto taken = std::make_shared<Image_Metadata>(std::move(t_found));
    // A moved-from vector's contents are unspecified, so the whole struct is reset explicitly.
    t_found = Image_Metadata();
    return taken;
}

void Forget_Found_Metadata() { t_found = Image_Metadata(); }

Metadata_To_Write_Scope::Metadata_To_Write_Scope(const Image_Metadata* metadata, int width, int height)
    : previous_(t_outgoing) {
    Outgoing* outgoing = nullptr;
    if (metadata != nullptr) {
        // Only the EXIF is recomputed for the saved size; xmp and icc point into `metadata`, which
        // must outlive the scope.
        outgoing = new Outgoing{Exif_For_Saved_Picture(metadata->exif, width, height), &metadata->xmp, &metadata->icc};
    }
    t_outgoing = outgoing;
}

Metadata_To_Write_Scope::~Metadata_To_Write_Scope() {
    delete t_outgoing;
    t_outgoing = static_cast<const Outgoing*>(previous_);
}

Metadata_For_Encoder Metadata_To_Write() {
    if (t_outgoing == nullptr) return {c_none, c_none, c_none};
    return {t_outgoing->exif, *t_outgoing->xmp, *t_outgoing->icc};
}
