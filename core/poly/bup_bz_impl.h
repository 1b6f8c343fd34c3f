/* The row square behind the subresultant bounds of poly/bup_bz.h, for its
 * tests.  Internal to the library: nothing here is exported. */
#ifndef SARN_BUP_BZ_IMPL_H
#define SARN_BUP_BZ_IMPL_H

#include "poly/bup_bz.h"

SARN_BEGIN_DECLS

/* z = sum over j of (sum over i of |F_j,i|)^2, the row square r(F) of
 * bup_bz_subres_bound_bits. */
void bup_bz_row_square(bz *z, const bup_bz *F);

SARN_END_DECLS

#endif
