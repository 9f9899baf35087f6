// Processor detection, once per process, and the vector path limit.
#include "system/Cpu.h"

namespace {

struct Features {
    bool avx = __builtin_cpu_supports("avx");
    bool avx2 = __builtin_cpu_supports("avx2");
    bool fma = __builtin_cpu_supports("fma");
    bool avx512f = __builtin_cpu_supports("avx512f");
};

const Features& Detected() {
    static const Features features;
    return features;
}

}  // namespace

VectorPath& Vector_Path_Limit() {
    static VectorPath limit = VectorPath::Fused;
    return limit;
}

bool Has_Avx() { return Detected().avx; }
bool Has_Avx2() { return Detected().avx2; }
bool Has_Fma() { return Detected().fma; }
bool Has_Avx512f() { return Detected().avx512f; }
