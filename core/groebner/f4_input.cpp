// F4 input systems: validation, packing, sorting and merging of terms, and
// merged coefficients modulo a prime.
#include "groebner/f4_input.h"

#include <gmp.h>
#include <stdio.h>
#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "groebner/tuning.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"

namespace {

// Ends the system-memory region its caller opened, so it must be called exactly once after
// sarn_sysmem_begin and in place of the normal end. It frees nothing, which is why each use comes
// before the first allocation.
f4_input *refuse(const char *why, char *msg, uint64_t size) {
  if (msg && size > 0) snprintf(msg, size, "%s", why);
  sarn_sysmem_end();
  return nullptr;
}

}  // namespace

extern "C" {

f4_input *f4_input_new_order(const polys_bz *sys, int block, char *msg, uint64_t size) {
  if (msg && size > 0) msg[0] = 0;
  // The whole call makes system blocks inside a region: an error unwind frees
  // what was made, and the caller owns the result.
  sarn_sysmem_begin();
  const int n = sys->nvars, m = sys->npolys;
  if (n < 1 || m < 1) return refuse("empty system", msg, size);
  const int *off = sys->offsets.data;
  const int *exps = sys->exps.data;
  // Validation of every term before anything is allocated; the first bad
  // term decides.  Degrees are summed in 64 bits.
  for (int64_t t = 0; t < off[m]; t++) {
    const int *e = exps + t * n;
    int64_t deg = 0;
    for (int v = 0; v < n; v++) {
      if (e[v] < 0) return refuse("negative exponent", msg, size);
      deg += e[v];
    }
    // With no negative exponent, a bounded sum also bounds each exponent, so the packing loop
    // below can add the degree up in a plain int.
    if (deg > F4_MAX_DEGREE) return refuse("degree too large (>= 32768)", msg, size);
  }
  // Rounds the n + 1 entries of a row (degree and exponents) up to a multiple of 8: n = 7 gives 8,
  // n = 8 gives 16.
  const int L = 8 * ((n + 8) / 8);
  f4_input *in = (f4_input *)f4_calloc(1, sizeof(f4_input));
  in->nvars = n;
  in->row_len = L;
  in->block = block > 0 && block < n ? block : 0;
  in->npolys = m;
  in->nterms = (int *)f4_calloc((uint64_t)m, sizeof(int));
  in->rows = (f4_mon ***)f4_calloc((uint64_t)m, sizeof(f4_mon **));
  in->ranges = (int **)f4_calloc((uint64_t)m, sizeof(int *));
  in->sources = (uint32_t **)f4_calloc((uint64_t)m, sizeof(uint32_t *));
  in->coeffs = sys->coeffs.data;
  for (int i = 0; i < m; i++) {
    const int base = off[i], s = off[i + 1] - off[i];
    // A zero polynomial keeps nterms 0 and gets one-entry zeroed arrays, so loops over its terms
    // do nothing and f4_input_free needs no special case.
    if (s == 0) {
      in->rows[i] = (f4_mon **)f4_calloc(1, sizeof(f4_mon *));
      in->ranges[i] = (int *)f4_calloc(1, sizeof(int));
      in->sources[i] = (uint32_t *)f4_calloc(1, sizeof(uint32_t));
      continue;
    }
    // Pack the terms, then sort their positions into decreasing monomials
    // (equal monomials keep their order in the polynomial).
    f4_mon *tmp = (f4_mon *)f4_calloc((uint64_t)s * L, sizeof(f4_mon));
    uint32_t *perm = (uint32_t *)f4_malloc((uint64_t)s * sizeof(uint32_t));
    for (int j = 0; j < s; j++) {
      const int *e = exps + (int64_t)(base + j) * n;
      f4_mon *r = tmp + (uint64_t)j * L;
      int deg = 0;
      for (int v = 0; v < n; v++) {
        // Exponents are stored in reverse after the degree, and the padding stays zero from the
        // calloc: for n = 3, exponents 2, 0, 1 pack as 3, 1, 0, 2.
        r[n - v] = (f4_mon)e[v];
        deg += e[v];
      }
      r[0] = (f4_mon)deg;
      perm[j] = (uint32_t)j;
    }
    f4_term_order order = {tmp, L, n, in->block};
    sarn_msort_u32(perm, (size_t)s, term_desc, &order);
    // Equal monomials are neighbours after the sort, so the distinct ones number one more than the
    // changes between neighbours; s > 0 here makes the initial 1 right.
    int t = 1;
    for (int j = 1; j < s; j++)
      if (f4_mon_cmp(tmp + (uint64_t)perm[j] * L, tmp + (uint64_t)perm[j - 1] * L, n, in->block) != 0) t++;
    f4_mon **rows = (f4_mon **)f4_calloc((uint64_t)t, sizeof(f4_mon *));
    int *ranges = (int *)f4_calloc((uint64_t)t + 1, sizeof(int));
    uint32_t *src = (uint32_t *)f4_calloc((uint64_t)s, sizeof(uint32_t));
    in->rows[i] = rows;
    in->ranges[i] = ranges;
    in->sources[i] = src;
    int cur = -1;
    for (int j = 0; j < s; j++) {
      const f4_mon *r = tmp + (uint64_t)perm[j] * L;
      // The test of cur comes first because no row exists yet to compare with. Sorted monomials A,
      // A, B give ranges 0, 2, 3: A merges sources 0 and 1, B has source 2.
      if (cur < 0 || f4_mon_cmp(r, rows[cur], n, in->block) != 0) {
        cur++;
        rows[cur] = (f4_mon *)f4_calloc((uint64_t)L, sizeof(f4_mon));
        memcpy(rows[cur], r, (uint64_t)L * sizeof(f4_mon));
        ranges[cur] = j;
      }
      // The index counts from the start of the whole system's coefficient array, not from this
      // polynomial, hence the added base.
      src[j] = (uint32_t)base + perm[j];
    }
    ranges[t] = s;
    in->nterms[i] = t;
    f4_free(perm);
    f4_free(tmp);
  }
  in->nsources = (uint64_t)off[m];
  sarn_sysmem_end();
  return in;
}

uint32_t in_coeff_mod_zp32(const f4_input *in, int r, int k, uint32_t p) {
  const int *range = in->ranges[r];
  const uint32_t *src = in->sources[r];
  uint32_t sum = 0;
  for (int j = range[k]; j < range[k + 1]; j++) {
    // The floor remainder is non-negative for negative integers too: -3 modulo 7 gives 4. Supplied
    // residues are reduced again, so they need not be below p.
    const uint32_t x = in->residues ? in->residues[src[j]] % p : (uint32_t)mpz_fdiv_ui(in->coeffs + src[j], p);
    // Both operands are below p, so for p < 2^31 the sum stays below 2^32 and one subtraction
    // brings it back under p.
    sum += x;
    if (sum >= p) sum -= p;
  }
  return sum;
}

// The coefficients and residues are left alone, being borrowed. The nterms array must outlive the
// loop, which reads it to find how many rows each polynomial owns.
void f4_input_free(f4_input *in) {
  sarn_sysmem_begin();
  if (in) {
    for (int i = 0; i < in->npolys; i++) {
      if (in->rows && in->rows[i]) {
        for (int t = 0; t < in->nterms[i]; t++) f4_free(in->rows[i][t]);
        f4_free(in->rows[i]);
      }
      if (in->ranges) f4_free(in->ranges[i]);
      if (in->sources) f4_free(in->sources[i]);
    }
    f4_free(in->nterms);
    f4_free(in->rows);
    f4_free(in->ranges);
    f4_free(in->sources);
    f4_free(in);
  }
  sarn_sysmem_end();
}

}  // extern "C"
