// The bracket around every piece of work on FLINT's integers and integer
// polynomials.  FLINT's integers, and its per-thread cache of them, must
// always be made with malloc: a heap restore would otherwise free their limbs
// under FLINT.  So a section
//   fmpz_enter()        no-interrupt depth up, GMP on malloc;
//   convert, compute;
//   fmpz_to_heap()      GMP back on the heap: copy the results out;
//   fmpz_clearing()     GMP on malloc again: clear the FLINT objects;
//   fmpz_leave()        GMP on the heap, no-interrupt depth down last.
// No interrupt is taken from the conversion in to the last clear, copy
// included.  Internal to the library.
#ifndef SARN_FMPZ_SECTION_IMPL_H
#define SARN_FMPZ_SECTION_IMPL_H

#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>

#include "poly/dup.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "types/scalar.h"
#include "types/vec.h"

namespace sarn {

inline void fmpz_enter() {
  sarn_ts.sarn_nointr_depth++;
  memory_suspend();
}
inline void fmpz_to_heap() { memory_resume(); }
inline void fmpz_clearing() { memory_suspend(); }
inline void fmpz_leave() {
  memory_resume();
  sarn_ts.sarn_nointr_depth--;
}

// p := c_0 .. c_{n-1} (host mode; p initialised).
inline void fmpz_poly_from(fmpz_poly_struct *p, const bz *c, int n) {
  fmpz_poly_fit_length(p, n);
  for (int i = 0; i < n; i++) fmpz_set_mpz(p->coeffs + i, &c[i]);
  _fmpz_poly_set_length(p, n);
  _fmpz_poly_normalise(p);
}

// r := the coefficients of p (computation mode; r initialised).
inline void fmpz_poly_to(dup_bz *r, const fmpz_poly_struct *p) {
  int len = (int)fmpz_poly_length(p);
  vec_bz_resize(r, len, 0);
  for (int i = 0; i < len; i++) fmpz_get_mpz(&r->data[i], p->coeffs + i);
}

}  // namespace sarn

#endif
