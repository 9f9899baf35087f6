// The quality of JPEG and lossy WebP saves, set by the `quality` command.
#include <atomic>

#include "formats/ImageFormats.h"

namespace {

std::atomic<int> g_processQuality(c_defaultLossyQuality);
thread_local int* t_scopedQuality = nullptr;

}  // namespace

int Lossy_Quality() { return t_scopedQuality != nullptr ? *t_scopedQuality : g_processQuality.load(); }

void Set_Lossy_Quality(int quality) {
    if (t_scopedQuality != nullptr)
        *t_scopedQuality = quality;
    else
        g_processQuality.store(quality);
}

Lossy_Quality_Scope::Lossy_Quality_Scope() : quality_(c_defaultLossyQuality), previous_(t_scopedQuality) {
    t_scopedQuality = &quality_;
}

Lossy_Quality_Scope::~Lossy_Quality_Scope() { t_scopedQuality = previous_; }
