// The ladder kernel for processors with AVX2 and fused multiply-add. CMake compiles this file
// alone with those instruction sets (and without implicit contraction, so every fused
// multiply-add is one the code asks for); FilterEngine calls it only where the processor has
// them.
#if defined(__AVX2__) && defined(__FMA__)
    #include "LadderKernelBody.h"
#endif
