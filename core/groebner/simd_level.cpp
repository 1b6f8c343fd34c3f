// Detection of the processor level from CPUID and XCR0, and its cache.
#include "groebner/simd_level_impl.h"

#include <cpuid.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// -1 until the first call; written without a lock by whichever thread comes
// first (every thread computes the same value), with relaxed atomics.
static int level_cache = -1;

// XCR0, the register-state bits the operating system enables.  Only called
// once CPUID has reported OSXSAVE.
static uint64_t read_xcr0(void) {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return ((uint64_t)hi << 32) | lo;
}

extern "C" {

void sarn_simd_detect(int *detected, int *avx2_level) {
  unsigned a, b, c, d;
  *detected = 0;
  *avx2_level = 0;
  __cpuid(0, a, b, c, d);
  if (a == 0) return;
  __cpuid(1, a, b, c, d);
  if ((c & 0x18001000u) != 0x18001000u) return;  // FMA, OSXSAVE, AVX
  uint64_t xcr0 = read_xcr0();
  if ((xcr0 & 0x6u) != 0x6u) return;  // SSE and AVX states
  __cpuid(0, a, b, c, d);
  if (a < 7) return;
  __cpuid_count(7, 0, a, b, c, d);
  if ((b & 0x128u) != 0x128u) return;  // BMI1, AVX2, BMI2
  *avx2_level = 256;
  *detected = 256;
  // Opmask, upper halves of zmm0-15, zmm16-31; AVX-512 F, DQ, CD, BW, VL.
  if ((xcr0 & 0xe6u) == 0xe6u && (b & 0xd0030000u) == 0xd0030000u) *detected = 512;
}

int sarn_simd_choose(int detected, int avx2_level, const char *env) {
  if (env && strcmp(env, "none") == 0) return 0;
  if (env && strcmp(env, "avx2") == 0) return avx2_level;
  return detected;
}

int sarn_simd_level_uncached(void) {
  int detected, avx2_level;
  sarn_simd_detect(&detected, &avx2_level);
  return sarn_simd_choose(detected, avx2_level, getenv("SARN_SIMD"));
}

int sarn_simd_level(void) {
  int v = __atomic_load_n(&level_cache, __ATOMIC_RELAXED);
  if (v >= 0) return v;
  v = sarn_simd_level_uncached();
  __atomic_store_n(&level_cache, v, __ATOMIC_RELAXED);
  return v;
}

}  // extern "C"
