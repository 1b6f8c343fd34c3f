/* The processor level that selects the build of the modular row reduction
 * (internal to the library): 0 for the generic build, 256 for the AVX2 build
 * (AVX2, FMA, BMI1 and BMI2 with the SSE and AVX register states enabled),
 * 512 for the AVX-512 build (in addition AVX-512 F, DQ, CD, BW and VL with
 * the opmask and upper register states enabled).
 *
 * The environment variable SARN_SIMD, read at the first call only, lowers the
 * level: exactly "none" gives 0, exactly "avx2" gives the AVX2 level (256 when
 * the processor has the AVX2 build's features, else 0); any other value or
 * none leaves the detected level. */
#ifndef SARN_SIMD_LEVEL_IMPL_H
#define SARN_SIMD_LEVEL_IMPL_H

#ifdef __cplusplus
extern "C" {
#endif

/* The level, computed at the first call and cached for the process. */
int sarn_simd_level(void);

/* The same computation without the cache: the processor's features and the
 * environment as they are now. */
int sarn_simd_level_uncached(void);

/* The processor's own levels: the best build it runs (0, 256 or 512) and the
 * level the value "avx2" selects (256 or 0). */
void sarn_simd_detect(int *detected, int *avx2_level);

/* The level chosen from the detected levels and a SARN_SIMD value (null when
 * the variable is not set). */
int sarn_simd_choose(int detected, int avx2_level, const char *env);

#ifdef __cplusplus
}
#endif

#endif
