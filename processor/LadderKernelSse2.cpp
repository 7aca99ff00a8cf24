// The ladder kernel for any x86-64 processor (SSE2), and the fallback elsewhere.
#include "LadderKernelBody.h"
