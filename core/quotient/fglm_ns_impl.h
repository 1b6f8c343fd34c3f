// The namespace of one processor build of the FGLM run's sources (FG_NS),
// with that build's lane kernels.  Each of those sources is compiled once
// per build with SARN_LA_LEVEL set; this header is included by each of them
// after its other headers.
#ifndef SARN_LA_LEVEL
#error "the FGLM run's sources are compiled once per processor build"
#endif
#if SARN_LA_LEVEL == 512
#define FG_NS fglm_avx512
#elif SARN_LA_LEVEL == 256
#define FG_NS fglm_avx2
#else
#define FG_NS fglm_generic
#endif
#include "quotient/lanes_impl.h"
