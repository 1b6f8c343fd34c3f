// The three builds of the modular row reduction (internal to the library).
//
// Every source of this directory is compiled three times, with SARN_LA_LEVEL
// 0 (baseline x86-64), 256 (AVX2, FMA, BMI1, BMI2) and 512 (in addition
// AVX-512 F, DQ, CD, BW and VL).  Everything a build defines lives in its own
// namespace (LA_NS) or is an extern "C" entry whose name carries the build's
// suffix (LA_ENTRY).  Build sources use no templates and no non-static inline
// functions, of the standard library or of shared headers: the linker keeps
// one copy of such a definition for all three builds, and an AVX-512 copy
// could then run inside the generic build.  Helpers are static.
//
// Inside a build, routines call their own build's routines (namespace LA_NS)
// directly, so a computation that began in one build stays in it.
#ifndef SARN_LA_BUILD_H
#define SARN_LA_BUILD_H

#include <pthread.h>
#include <stdint.h>

#include "groebner/f4_alloc.h"
#include "groebner/f4_la.h"
#include "groebner/simd_level.h"

// Offsets of the lane kernels' chunks: f4_iota[i] = i.
#define LA_IOTA_LEN 1024

// What each build defines, declared for the three of them (tests reach the
// builds their processor runs).
#define SARN_LA_DECLARE(ns)                                                                 \
  namespace ns {                                                                            \
  extern uint32_t f4_iota[LA_IOTA_LEN];                                                     \
  extern pthread_once_t f4_iota_once;                                                       \
  void iota_fill(void);                                                                     \
  /* Fills the build's f4_iota once per process and returns it. */                         \
  const uint32_t *iota_ready(void);                                                         \
  uint32_t stream_build(uint32_t *dst, const uint32_t *cols, uint32_t n, uint32_t runmin,   \
                        uint64_t *runs, uint64_t *literals);                                \
  uint32_t runmin(int k, int b);                                                            \
  void ws_reserve(la_ws_zp32 *ws, uint64_t acc_bytes, uint64_t flag_bytes);                 \
  void ws_free(la_ws_zp32 *ws);                                                             \
  void newrows_free(newrows_zp32 *nr);                                                      \
  }

SARN_LA_DECLARE(la_generic)
SARN_LA_DECLARE(la_avx2)
SARN_LA_DECLARE(la_avx512)

#ifdef SARN_LA_LEVEL
#if SARN_LA_LEVEL == 512
#define LA_NS la_avx512
#define LA_ENTRY(name) name##_avx512
#elif SARN_LA_LEVEL == 256
#define LA_NS la_avx2
#define LA_ENTRY(name) name##_avx2
#elif SARN_LA_LEVEL == 0
#define LA_NS la_generic
#define LA_ENTRY(name) name
#else
#error "SARN_LA_LEVEL is 0, 256 or 512"
#endif

// In the generic build an entry first asks the processor level and forwards
// all its arguments to the entry of the AVX2 or AVX-512 build; the suffixed
// entries never forward.
#if SARN_LA_LEVEL == 0
#define LA_FORWARD(name, ...)                                  \
  do {                                                         \
    const int level_ = sarn_simd_level();                      \
    if (level_ == 512) return name##_avx512(__VA_ARGS__);      \
    if (level_ == 256) return name##_avx2(__VA_ARGS__);        \
  } while (0)
#else
#define LA_FORWARD(name, ...) \
  do {                        \
  } while (0)
#endif
#endif  // SARN_LA_LEVEL

#endif
