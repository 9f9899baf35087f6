// Which vector kernels the engines run: the instruction sets the processor has, the one knob
// that holds every engine to a narrower path (tests use it to check that each path gives the
// same bits as the plain one), and the table of kernels that the choice fills (Kernels.h).
// Processor-specific code lives only in the kernel files named for their instruction set
// (*_sse2.cpp, *_avx.cpp, *_avx2.cpp, *_avx512.cpp) and in VectorLanes.h, which only they
// include; everything else, this header too, builds for any processor.
#ifndef PIXMILL_CPU_H
#define PIXMILL_CPU_H

// The paths from narrowest to widest.  Plain runs the plain C++ kernels, the definition of
// every result and the only path on processors other than x86-64; the others add the kernels
// of their instruction set where the processor has it (Avx2 with fused multiply-add, Avx512
// only where an engine has such a kernel) on top of the narrower ones.
enum class VectorPath { Plain, Sse2, Avx, Avx2, Avx512 };

// The widest path any engine may take.  It starts at the widest, or at what the environment
// variable PIXMILL_VECTOR_PATH names (plain, sse2, avx, avx2 or avx512), so that a whole
// program can be checked on one path.  Set it only while no operation runs: it refills the
// table of kernels.
VectorPath Vector_Path_Limit();
void Set_Vector_Path_Limit(VectorPath limit);

// The widest path both the processor and the limit allow: the one the kernels come from.
VectorPath Vector_Path_In_Use();

// The limit a program starts with when PIXMILL_VECTOR_PATH holds `setting` (null when it is
// not set): the widest for none or an empty one, and for a name that is no path, after a line
// on standard error that says so.
VectorPath Starting_Vector_Path_Limit(const char* setting);

// The path's name as PIXMILL_VECTOR_PATH spells it.
const char* Vector_Path_Name(VectorPath path);
// The path a name stands for; false for a name that is none.
bool Vector_Path_Named(const char* name, VectorPath& path);

#endif
