// The ladder kernel for processors with AVX-512 (F and VL) besides AVX2 and fused multiply-add:
// as LadderKernelAvx2.cpp, with the reciprocal estimate on the chain. CMake compiles this file
// alone with those instruction sets; FilterEngine calls it only where the processor has them.
#if defined(__AVX2__) && defined(__FMA__) && defined(__AVX512F__) && defined(__AVX512VL__)
    #include "LadderKernelBody.h"
#endif
