/*
 * Wraps Little CMS to name an ICC profile, to test whether it matches sRGB, and to build a
 * transform from it to sRGB. Every entry point opens the profile bytes through Open_Profile, which
 * installs the error handler once; Little CMS errors land in a per-thread string that For_Profile
 * clears before opening and quotes in its reason. Profile_Is_Srgb judges by measured colorants and
 * tone curves against Little CMS's own sRGB profile, not by description. For_Profile checks a
 * one-entry cache under its mutex, builds outside the lock, then replaces the entry; Convert runs
 * the shared transform in pieces.
 */
#include "image/ColourProfiles.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

struct Profile_Closer {
    void operator()(void* profile) const { cmsCloseProfile(static_cast<cmsHPROFILE>(profile)); }
};
// The unique_ptr calls Profile_Closer only for a non-null handle, so a failed open needs no
// special case.
typedef std::unique_ptr<void, Profile_Closer> Profile;

// Little CMS reports its errors through a handler; the reason of the last one on this thread is
// kept for the message.
thread_local std::string t_lcmsError;

void Keep_Error(cmsContext, cmsUInt32Number, const char* text) {
    // Only the first error since the last clear is kept, so follow-on errors do not overwrite the
    // cause.
    if (t_lcmsError.empty() && text != nullptr) t_lcmsError = text;
}

Profile Open_Profile(const std::vector<unsigned char>& icc) {
    static std::once_flag handler;
    // The handler is process-wide but writes to the calling thread's string, so each thread sees
    // only its own errors.
    std::call_once(handler, [] { cmsSetLogErrorHandler(Keep_Error); });
    if (icc.empty()) return nullptr;
    return Profile(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
}

// sRGB's colorants as a profile stores them (adapted to D50) and its curve, to this closeness.
bool Close(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

bool Same_Colorants(cmsHPROFILE profile, cmsHPROFILE reference) {
    for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
        const cmsCIEXYZ* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
        const cmsCIEXYZ* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(reference, tag));
        if (a == nullptr || b == nullptr) return false;
        // Each of X, Y and Z must lie within 0.002 of sRGB's; a missing tag on either side counts
        // as different.
        if (!Close(a->X, b->X, 0.002) || !Close(a->Y, b->Y, 0.002) || !Close(a->Z, b->Z, 0.002)) return false;
    }
    return true;
}

bool Same_Curves(cmsHPROFILE profile, cmsHPROFILE reference) {
    for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        const cmsToneCurve* a = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
        const cmsToneCurve* b = static_cast<const cmsToneCurve*>(cmsReadTag(reference, tag));
        if (a == nullptr || b == nullptr) return false;
        // Each curve is sampled at 33 points from 0 to 1 (step 16 gives x = 0.5), and every sample
        // must agree within 1/512, half of 1/256.
        for (int step = 0; step <= 32; ++step) {
            const float x = float(step) / 32.0f;
            if (!Close(cmsEvalToneCurveFloat(a, x), cmsEvalToneCurveFloat(b, x), 1.0 / 512)) return false;
        }
    }
    return true;
}

cmsUInt32Number Input_Format(Profile_Input input) {
    switch (input) {
        case Profile_Input::Cmyk: return TYPE_CMYK_8;
        case Profile_Input::Inverted_Cmyk: return TYPE_CMYK_8_REV;
        default: return TYPE_RGBA_8;
    }
}

cmsColorSpaceSignature Input_Space(Profile_Input input) {
    // Both CMYK variants need a CMYK profile; only the byte layout from Input_Format differs.
    return input == Profile_Input::Rgba ? cmsSigRgbData : cmsSigCmykData;
}

// The last transform made, for the next picture with the same profile.
struct Transform_Cache {
    std::mutex lock;
    std::vector<unsigned char> icc;
    Profile_Input input = Profile_Input::Rgba;
    // Shared ownership lets a transform replaced in the cache live on while callers still convert
    // with it.
    std::shared_ptr<const Srgb_Transform> transform;
};

Transform_Cache& Cache() {
    static Transform_Cache cache;
    return cache;
}

}  // namespace

// The alpha bytes are not copied by Little CMS (a pass of its own per row): the caller keeps the
// alpha of its own pixels.
unsigned Srgb_Transform_Flags() { return 0; }

std::string Profile_Description(const std::vector<unsigned char>& icc) {
    const Profile profile = Open_Profile(icc);
    if (!profile) return std::string();
    // The buffer starts empty, so a profile without a description yields an empty string; longer
    // text is cut to 255 characters.
    char text[256] = "";
    cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", text, sizeof text);
    std::string description(text);
    // Line breaks become spaces and trailing spaces are dropped, so the description prints on one
    // line.
    for (char& c : description)
        if (c == '\n' || c == '\r') c = ' ';
    while (!description.empty() && description.back() == ' ') description.pop_back();
    return description;
}

bool Profile_Is_Srgb(const std::vector<unsigned char>& icc) {
    const Profile profile = Open_Profile(icc);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return false;
    const Profile srgb(cmsCreate_sRGBProfile());
    return srgb && Same_Colorants(profile.get(), srgb.get()) && Same_Curves(profile.get(), srgb.get());
}

std::shared_ptr<const Srgb_Transform> Srgb_Transform::For_Profile(const std::vector<unsigned char>& icc,
                                                                  Profile_Input input, std::string* reason) {
    Transform_Cache& cache = Cache();
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        // A hit needs the same input kind and byte-identical profile bytes.
        if (cache.transform && cache.input == input && cache.icc == icc) return cache.transform;
    }
    // Cleared so that the reason quotes only errors raised by this call.
    t_lcmsError.clear();
    const Profile profile = Open_Profile(icc);
    if (!profile) {
        *reason = "the colour profile cannot be read" + (t_lcmsError.empty() ? std::string() : " (" + t_lcmsError + ")");
        return nullptr;
    }
    if (cmsGetColorSpace(profile.get()) != Input_Space(input)) {
        *reason = input == Profile_Input::Rgba ? "the colour profile is not one of RGB colours"
                                               : "the colour profile is not one of CMYK colours";
        return nullptr;
    }
    const Profile srgb(cmsCreate_sRGBProfile());
    std::shared_ptr<Srgb_Transform> made(new Srgb_Transform());
    made->transform_ = srgb ? cmsCreateTransform(profile.get(), Input_Format(input), srgb.get(), TYPE_RGBA_8,
                                                 INTENT_RELATIVE_COLORIMETRIC,
                                                 Srgb_Transform_Flags())
                            : nullptr;
    // Returning drops `made`; its destructor skips the null handle.
    if (made->transform_ == nullptr) {
        *reason = "Little CMS cannot convert from the colour profile" +
                  (t_lcmsError.empty() ? std::string() : " (" + t_lcmsError + ")");
        return nullptr;
    }
    // The new transform replaces the cached one, whose holders keep it alive until they let go.
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.icc = icc;
    cache.input = input;
    cache.transform = made;
    return made;
}

Srgb_Transform::~Srgb_Transform() {
    if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void Srgb_Transform::Convert(const unsigned char* in, unsigned char* out, size_t count) const {
    // Little CMS counts pixels in 32 bits.
    const size_t piece = size_t(1) << 30;
    for (size_t done = 0; done < count; done += piece) {
        const size_t n = count - done < piece ? count - done : piece;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in + done * 4, out + done * 4,
                       cmsUInt32Number(n));
    }
}
