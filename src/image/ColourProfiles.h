// Colour profiles through Little CMS 2: what a profile is called, whether it is sRGB, and the
// conversion of 8-bit colour described by a profile to sRGB (relative colorimetric), with the
// transform made once per profile and shared by every worker.
#ifndef PIXMILL_COLOURPROFILES_H
#define PIXMILL_COLOURPROFILES_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The profile's description (its "en_US" text, or the first there is); empty when Little CMS
// cannot read the profile or it has none.
std::string Profile_Description(const std::vector<unsigned char>& icc);

// Whether the profile is an RGB profile with sRGB's primaries, white point and tone curve (any
// of the sRGB profiles in use, whatever its description says).
bool Profile_Is_Srgb(const std::vector<unsigned char>& icc);

// The samples a transform reads: straight RGBA, or CMYK, as stored or inverted (Adobe's JPEG
// files store 255 for no ink).  Every transform writes RGBA, leaving the alpha bytes of its
// output as they are (the caller keeps the alpha).
enum class Profile_Input { Rgba, Cmyk, Inverted_Cmyk };

class Srgb_Transform {
public:
    // The transform from the profile's colours to sRGB, made once and kept for the next call with
    // the same profile; null, with Little CMS's reason (or ours) in `reason`, when the profile
    // cannot be read or does not describe colours of that kind.
    static std::shared_ptr<const Srgb_Transform> For_Profile(const std::vector<unsigned char>& icc,
                                                             Profile_Input input, std::string* reason);
    ~Srgb_Transform();
    Srgb_Transform(const Srgb_Transform&) = delete;
    Srgb_Transform& operator=(const Srgb_Transform&) = delete;

    // count pixels from `in` to `out` (four bytes a pixel both; they may be the same buffer).
    // Safe from several threads at once.
    void Convert(const unsigned char* in, unsigned char* out, size_t count) const;

private:
    Srgb_Transform() = default;
    void* transform_ = nullptr;
};

// The flags the transforms are made with (for tests that make the same one with Little CMS).
unsigned Srgb_Transform_Flags();

#endif
