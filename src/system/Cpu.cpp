// Processor detection, once per process, the vector path limit, and the one place that fills
// the table of kernels from it.
#include "system/Cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/Kernels.h"

namespace {

const struct {
    VectorPath path;
    const char* name;
} c_pathNames[] = {{VectorPath::Plain, "plain"},
                   {VectorPath::Sse2, "sse2"},
                   {VectorPath::Avx, "avx"},
                   {VectorPath::Avx2, "avx2"},
                   {VectorPath::Avx512, "avx512"}};

// The widest path the processor has.  SSE2 is part of every x86-64 processor; AVX2 counts only
// with fused multiply-add, which every processor that brought one brought with the other.
VectorPath Detected_Path() {
#if defined(__x86_64__)
    // Each check assumes the ones before it passed, so a processor without AVX is reported as SSE2
    // whatever wider flags it also sets.
    if (!__builtin_cpu_supports("avx")) return VectorPath::Sse2;
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return VectorPath::Avx;
    if (!__builtin_cpu_supports("avx512f")) return VectorPath::Avx2;
    return VectorPath::Avx512;
#else
    return VectorPath::Plain;
#endif
}

// A function-local static, so the processor is queried only on the first call, and that first
// initialisation is synchronised by the language.
VectorPath Processor_Path() {
    static const VectorPath path = Detected_Path();
    return path;
}

// The limit as set, and the table filled for the narrower of that limit and the processor's path.
struct PathState {
    VectorPath limit;
    EngineKernels table;
};

// Later calls overwrite the entries they provide, so each entry ends up as the widest kernel at or
// below `path`. For example, at Avx, rotate_span ends up as the AVX one and the SSE2 one is
// overwritten.
void Fill_Table(EngineKernels& table, VectorPath path) {
    // Resetting first means that narrowing the limit drops entries left by an earlier, wider fill.
    table = EngineKernels();
    Add_Filter_Kernels_Plain(table);
    Add_Resample_Kernels_Plain(table);
    Add_Rotate_Kernels_Plain(table);
    Add_Blur_Kernels_Plain(table);
    Add_Gray_Kernels_Plain(table);
    Add_Geometry_Kernels_Plain(table);
    Add_Tga_Kernels_Plain(table);
    Add_Adjust_Kernels_Plain(table);
#if defined(__x86_64__)
    // These comparisons depend on VectorPath being declared in order from Plain to Avx512.
    if (path >= VectorPath::Sse2) {
        Add_Filter_Kernels_Sse2(table);
        Add_Resample_Kernels_Sse2(table);
        Add_Rotate_Kernels_Sse2(table);
        Add_Geometry_Kernels_Sse2(table);
        Add_Tga_Kernels_Sse2(table);
    }
    if (path >= VectorPath::Avx) {
        Add_Filter_Kernels_Avx(table);
        Add_Resample_Kernels_Avx(table);
        Add_Rotate_Kernels_Avx(table);
        Add_Blur_Kernels_Avx(table);
        Add_Gray_Kernels_Avx(table);
    }
    if (path >= VectorPath::Avx2) {
        Add_Filter_Kernels_Avx2(table);
        Add_Tga_Kernels_Avx2(table);
        Add_Adjust_Kernels_Avx2(table);
    }
    if (path >= VectorPath::Avx512) {
        Add_Resample_Kernels_Avx512(table);
        Add_Blur_Kernels_Avx512(table);
        Add_Gray_Kernels_Avx512(table);
    }
#else
    (void)path;  // elsewhere only the plain kernels are built
#endif
}

// Built on first use, so the environment variable is read only once; later changes come only
// through Set_Vector_Path_Limit.
PathState& State() {
    static PathState state = [] {
        PathState initial;
        initial.limit = Starting_Vector_Path_Limit(std::getenv("PIXMILL_VECTOR_PATH"));
        Fill_Table(initial.table, initial.limit < Processor_Path() ? initial.limit : Processor_Path());
        return initial;
    }();
    return state;
}

}  // namespace

VectorPath Starting_Vector_Path_Limit(const char* setting) {
    VectorPath path = VectorPath::Avx512;
    // Unset or empty means no narrowing.
    if (setting == nullptr || *setting == '\0') return path;
    // The match is exact and case-sensitive: "AVX" names nothing and falls back to the widest.
    if (!Vector_Path_Named(setting, path)) {
        // Said, not silently narrowed or widened: a mistyped check must not pass for another.
        std::fprintf(stderr,
                     "PIXMILL_VECTOR_PATH=%s names no vector path (plain, sse2, avx, avx2 or avx512): "
                     "the widest is used.\n",
                     setting);
        path = VectorPath::Avx512;
    }
    return path;
}

VectorPath Vector_Path_Limit() { return State().limit; }

// The table is refilled in place, so references already returned by Kernels() see the new entries.
void Set_Vector_Path_Limit(VectorPath limit) {
    PathState& state = State();
    state.limit = limit;
    Fill_Table(state.table, Vector_Path_In_Use());
}

// Example: a limit of Avx512 on a processor whose widest path is Avx2 gives Avx2.
VectorPath Vector_Path_In_Use() {
    const VectorPath limit = Vector_Path_Limit();
    return limit < Processor_Path() ? limit : Processor_Path();
}

const EngineKernels& Kernels() { return State().table; }

const char* Vector_Path_Name(VectorPath path) {
    for (const auto& entry : c_pathNames)
        if (entry.path == path) return entry.name;
    return "unknown";
}

// When no name matches, `path` is left as it was.
bool Vector_Path_Named(const char* name, VectorPath& path) {
    for (const auto& entry : c_pathNames)
        if (std::strcmp(entry.name, name) == 0) {
            path = entry.path;
            return true;
        }
    return false;
}
