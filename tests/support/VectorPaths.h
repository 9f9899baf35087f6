// Runs a test's check on every vector path the engines may take, from the widest down to the
// baseline, so that each path is compared with the same expected bytes.
#ifndef PIXMILL_VECTOR_PATHS_H
#define PIXMILL_VECTOR_PATHS_H

#include <string>

#include "system/Cpu.h"

// Runs a check once on every vector path (the fused one, with AVX-512 where an engine has it,
// where the processor has them), with the path's name.
template <class Check>
void For_Every_Vector_Path(const Check& check) {
    const struct {
        VectorPath path;
        const char* name;
    } paths[] = {{VectorPath::Fused, " fused"}, {VectorPath::Wide, " wide"}, {VectorPath::Baseline, " baseline"}};
    for (const auto& path : paths) {
        Vector_Path_Limit() = path.path;
        check(std::string(path.name));
    }
    Vector_Path_Limit() = VectorPath::Fused;
}

#endif
