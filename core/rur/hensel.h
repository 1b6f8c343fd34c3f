/* Hensel lifting of a factorisation of a rational polynomial known modulo
 * one prime into a factorisation over the rationals. */
#ifndef SARN_HENSEL_H
#define SARN_HENSEL_H

#include <stdint.h>

#include "poly/dup.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Lifts f = F / q (q > 0, f monic: its top coefficient is q) from its r
 * monic factors modulo p (images[j], a vec_zp64 with residues in [0, p),
 * pairwise coprime modulo p) to monic factors over the rationals: factor j
 * is factors[j] / dens[j], an integer polynomial over a positive denominator
 * coprime to its content, in the caller's order.  The modulus grows p^2,
 * p^4, ...; after each step the factors are reconstructed and all but one
 * suffice (the last one is f divided by the others).  Returns 1 when f is
 * the product of the lifted factors exactly; 0 (outputs untouched) for r
 * outside 2..64, factors not coprime modulo p, images not monic or whose
 * degrees do not add up to that of F, f not monic, q not invertible modulo
 * the lifting modulus, or a modulus above maxbits bits before the factors
 * are found.  Never raises for these; no interrupt is taken during the
 * call. */
SARN_EXPORT int dup_bz_hensel_monic(dup_bz *factors, bz *dens, const dup_bz *F, const bz *q,
                                    const dup_zp64 *const *images, int r, uint64_t p, int maxbits);

SARN_END_DECLS

#endif
