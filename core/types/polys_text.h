/* The two text formats of polynomial systems.
 *
 * Token format (read and written): a system modulo a prime with its prime.
 * Tokens are separated by space, TAB, CR and LF; "#" where a token would
 * begin starts a comment up to and including the next LF.  The tokens:
 * "p" P "nvars" N "npolys" M, then per polynomial "poly" T and T groups of a
 * coefficient and N exponents.  Reading makes P (2 <= P < 2^30) the calling
 * thread's current 32-bit modulus and reduces the coefficients modulo P;
 * the writer writes at the current prime, one line per term.
 *
 * kf format (read only): a line of comma-separated variable names, a line
 * with the characteristic, then the polynomials in ordinary notation
 * separated by commas.  Failures are described as "line %d: %s". */
#ifndef SARN_POLYS_TEXT_H
#define SARN_POLYS_TEXT_H

#include <stddef.h>
#include <stdio.h>

#include "runtime/sarn_export.h"
#include "types/polys.h"

SARN_BEGIN_DECLS

/* 1 on success, 0 on failure.  A failure in the header (the first six
 * tokens) changes nothing; a later one leaves the prime in *prime and as the
 * current modulus, and leaves sys untouched (not initialised).  The stream is
 * left just after the last token read. */
SARN_EXPORT int polys_zp32_read(polys_zp32 *sys, FILE *in, int *prime);
SARN_EXPORT void polys_zp32_write(FILE *out, const polys_zp32 *sys);

/* Reads the kf file at path.  1 on success; 0 on failure, with names empty,
 * sys the empty system of 1 variable and no polynomial, and, when msg is not
 * null and size not 0, the reason in msg.  *characteristic is written as soon
 * as line 2 is accepted.  The previous contents of sys and names are not
 * freed. */
SARN_EXPORT int polys_bz_read_kf(polys_bz *sys, polys_names *names, int *characteristic, const char *path,
                                 char *msg, size_t size);

SARN_END_DECLS

#endif
