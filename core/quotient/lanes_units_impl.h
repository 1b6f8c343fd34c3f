// The processor builds of the units that run on the lane kernels (internal to
// the library): the chain echelon (quotient/chiech/) and the FGLM run
// (quotient/fglm/).  The sources of those directories are compiled three
// times, like the row reduction (groebner/la/la_build_impl.h): with
// SARN_LA_LEVEL 0, 256 and 512, each build in a namespace of its own
// (chiech_generic, chiech_avx2, chiech_avx512, and fglm_...), each public
// entry under its generic name and with the suffixes _avx2 and _avx512.
//
// The generic entry of a unit reads the unit's own cached level (-1 until the
// unit's first call, then the level sarn_simd_level_uncached gives, so
// SARN_SIMD is read once per unit) and forwards to the _avx2 or _avx512 entry
// (QB_FORWARD); the suffixed entries never forward.
#ifndef SARN_QUOTIENT_LANES_UNITS_IMPL_H
#define SARN_QUOTIENT_LANES_UNITS_IMPL_H

#include <stddef.h>
#include <stdint.h>

typedef void (*fg_addmul1_fn)(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t start, size_t end);
typedef void (*fg_addmul4_fn)(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                              const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                              const uint32_t *m3, size_t start, size_t end);
typedef void (*fg_addmul1_count_fn)(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t count);
typedef void (*fg_addmul4_count_fn)(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                                    const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                                    const uint32_t *m3, size_t count);

// A build's lane kernels, for the tests that compare the builds: entry i of
// each array has 2^i lanes.
typedef struct fg_kernel_set {
  int level;  // the build: 0, 256 or 512
  fg_addmul1_fn addmul1[4];
  fg_addmul4_fn addmul4[4];
  fg_addmul1_count_fn addmul1_count[4];
  fg_addmul4_count_fn addmul4_count[4];
} fg_kernel_set;

#ifdef __cplusplus
extern "C" {
#endif

// The cached level of each unit: 0, 256 or 512.
int chiech_simd_level(void);
int fglm_simd_level(void);

// What the chain echelon's one-vector switch did on the calling thread, for
// the benchmark: batches eliminated, of them one vector at a time, and the
// revisions that turned the switch on and off.  Updated by every build; read
// and reset with chiech_switch_counts_take.
typedef struct chiech_switch_counts {
  uint64_t batches;
  uint64_t sequential;
  uint64_t to_sequential;
  uint64_t to_lanes;
} chiech_switch_counts;
extern __thread chiech_switch_counts chiech_switch_tally __attribute__((visibility("hidden")));
// Copies the calling thread's counts into out and zeroes them.
void chiech_switch_counts_take(chiech_switch_counts *out);

// Test entries, one per unit and build: the level of the build that ran (the
// generic entry forwards by the unit's level), and the build's kernels (no
// forwarding: call a suffixed entry only on a processor that has its
// features).
int chiech_zp32_build(void);
int chiech_zp32_build_avx2(void);
int chiech_zp32_build_avx512(void);
const fg_kernel_set *chiech_zp32_kernels(void);
const fg_kernel_set *chiech_zp32_kernels_avx2(void);
const fg_kernel_set *chiech_zp32_kernels_avx512(void);
int fglm_zp32_build(void);
int fglm_zp32_build_avx2(void);
int fglm_zp32_build_avx512(void);
const fg_kernel_set *fglm_zp32_kernels(void);
const fg_kernel_set *fglm_zp32_kernels_avx2(void);
const fg_kernel_set *fglm_zp32_kernels_avx512(void);

#ifdef __cplusplus
}
#endif

#ifdef SARN_LA_LEVEL
#if SARN_LA_LEVEL == 512
#define QB_ENTRY(name) name##_avx512
#elif SARN_LA_LEVEL == 256
#define QB_ENTRY(name) name##_avx2
#elif SARN_LA_LEVEL == 0
#define QB_ENTRY(name) name
#else
#error "SARN_LA_LEVEL is 0, 256 or 512"
#endif

// In the generic build an entry first reads its unit's level (level_fn) and
// forwards all its arguments to the entry of the AVX2 or AVX-512 build.
#if SARN_LA_LEVEL == 0
#define QB_FORWARD(level_fn, name, ...)                   \
  do {                                                    \
    const int level_ = level_fn();                        \
    if (level_ == 512) return name##_avx512(__VA_ARGS__); \
    if (level_ == 256) return name##_avx2(__VA_ARGS__);   \
  } while (0)
#else
#define QB_FORWARD(level_fn, name, ...) \
  do {                                  \
  } while (0)
#endif

// The kernel set of the build that includes lanes_impl.h.
#define QB_KERNEL_SET                                                                                          \
  {                                                                                                            \
    SARN_LA_LEVEL, {fg_addmul1_l1, fg_addmul1_l2, fg_addmul1_l4, fg_addmul1_l8},                               \
        {fg_addmul4_l1, fg_addmul4_l2, fg_addmul4_l4, fg_addmul4_l8},                                          \
        {fg_addmul1_l1, fg_addmul1_l2, fg_addmul1_l4, fg_addmul1_l8},                                          \
        {fg_addmul4_l1, fg_addmul4_l2, fg_addmul4_l4, fg_addmul4_l8},                                          \
  }
#endif  // SARN_LA_LEVEL

#endif
