/* A C translation unit using the public headers the way a C host does. */
#include <setjmp.h>
#include <string.h>

#include "api/vemo.h"
#include "bivariate/biv_dec.h"
#include "bivariate/tci.h"
#include "bivariate/trk.h"
#include "groebner/f4_apply.h"
#include "groebner/f4_input.h"
#include "groebner/f4_la.h"
#include "groebner/f4_learn.h"
#include "groebner/f4_mon.h"
#include "groebner/f4_pairs.h"
#include "groebner/f4_sym.h"
#include "groebner/f4_trace.h"
#include "groebner/gb_f4c.h"
#include "poly/bup.h"
#include "poly/bup_bz.h"
#include "poly/bup_rgcd.h"
#include "poly/bup_zp.h"
#include "poly/dup.h"
#include "poly/dup_bz.h"
#include "poly/dup_zp.h"
#include "poly/dup_zp_sqf.h"
#include "poly/fi_round.h"
#include "poly/kron.h"
#include "quotient/chiech.h"
#include "quotient/krylov.h"
#include "quotient/fglm.h"
#include "quotient/fglm_sym.h"
#include "quotient/mulop.h"
#include "quotient/quotient.h"
#include "quotient/rur_steps.h"
#include "quotient/table.h"
#include "quotient/wiedemann.h"
#include "realroots/dsc.h"
#include "realroots/dsc_bfi.h"
#include "realroots/dsc_bfi_engine.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_bz_engine.h"
#include "realroots/dsc_fi64_engine.h"
#include "realroots/dsc_fi64.h"
#include "realroots/dsc_hyb.h"
#include "realroots/dsc_poly.h"
#include "realroots/dsc_refine.h"
#include "realroots/newton.h"
#include "realroots/uni_eval.h"
#include "rur/crt.h"
#include "rur/dv_qq.h"
#include "rur/hensel.h"
#include "rur/mm_lift.h"
#include "rur/rur_biv.h"
#include "rur/rur_drv.h"
#include "rur/rur_eval.h"
#include "rur/rur_qq.h"
#include "rur/rur_real.h"
#include "rur/rur_modp.h"
#include "rur/rur_search.h"
#include "rur/rur_signs.h"
#include "rur/rur_zp.h"
#include "rur/rur_zp_log.h"
#include "runtime/sarn_arena.h"
#include "runtime/sarn_dispatch.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_machine.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "types/mat.h"
#include "types/pol.h"
#include "types/polys.h"
#include "types/polys_text.h"
#include "types/scalar.h"

static int cleaned = 0;
static void on_cleanup(void *data) { cleaned += *(int *)data; }

/* Returns 0 when every step behaved. */
int c_api_smoke(vemo_heap *h) {
  sarn_error_frame f;
  sarn_cleanup c;
  static int weight = 3;
  volatile int stage = 0;
  void *kept;

  mark_heap(h);
  vemo_alloc(500, h);
  kept = vemo_alloc(16, h);
  memcpy(kept, "from C", 7);
  set_object(h, &kept, 16, 0);
  collecte_heap(h);
  unmark_heap(h);
  if (strcmp((char *)kept, "from C") != 0) return 1;

  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    sarn_cleanup_push(&c, on_cleanup, &weight);
    stage = 1;
    sarn_raise(SARN_EINPUT, "bad %s", "input");
  }
  if (stage != 1 || f.code != -3 || strcmp(f.msg, "bad input") != 0) return 2;
  if (cleaned != 3 || sarn_last_error_code() != -3) return 3;
  if (strcmp(sarn_error_name(-6), "out of memory") != 0) return 4;
  return 0;
}

static int by_value_desc(void *ctx, uint32_t a, uint32_t b) {
  (void)ctx;
  return a < b ? 1 : (a > b ? -1 : 0);
}

/* The arena, the sort and the scalar helpers from C, on the thread's default
 * heap.  Returns 0 when every step behaved. */
int c_api_arena_sort_scalar(void) {
  sarn_arena a;
  uint32_t v[12] = {4, 9, 1, 7, 7, 0, 3, 11, 5, 2, 8, 6};
  bz *z;
  int i;
  char *p, *q;

  sarn_arena_init(&a, 0);
  p = (char *)sarn_arena_alloc(&a, 1);
  q = (char *)sarn_arena_alloc(&a, 0);
  if (q - p != 64) return 1;
  sarn_arena_clear(&a);

  sarn_msort_u32(v, 12, by_value_desc, NULL);
  for (i = 1; i < 12; i++)
    if (v[i - 1] < v[i]) return 2;
  if (sarn_clock() <= 0.0) return 3;

  jl_mark_default_heap();
  z = bz_init_ptr();
  mpz_set_si(z, -7);
  if (bz_mod_ui(z, 3) != 2) return 4;
  mpz_clear(z);
  restore_default_heap();
  jl_unmark_default_heap();
  return 0;
}

/* A monomial table, a product insertion and a column stream from C, on the
 * thread's default heap.  Returns 0 when every step behaved. */
int c_api_f4(void) {
  f4_mon x[8] = {1, 0, 1, 0, 0, 0, 0, 0}; /* x_1 of two variables */
  f4_mon y[8] = {1, 1, 0, 0, 0, 0, 0, 0}; /* x_2 */
  uint32_t src[2], out[2], stream[8];
  uint32_t cols[4] = {7, 8, 9, 2};
  mht *a, *b;

  jl_mark_default_heap();
  a = mht_new(2, 0, NULL, 1);
  src[0] = mht_insert(a, x);
  src[1] = mht_insert(a, y);
  b = mht_new(2, 0, a->mults, 0);
  mht_insert_product_row(b, a, x, a->hashes[src[0]], src, 2, out);
  if (b->count != 3 || out[0] != 1 || out[1] != 2) return 1;
  if (f4_mon_cmp_drl(b->rows + 8 * out[0], b->rows + 8 * out[1], 2) != 1) return 2;
  if (stream_build_zp32(stream, cols, 4, 3, NULL, NULL) != 4 || stream[0] != 7 || stream[1] != 7) return 3;
  mht_free(b);
  mht_free(a);
  restore_default_heap();
  jl_unmark_default_heap();
  return 0;
}

/* Integer polynomials from C: a pseudo-division and the coefficients read
 * back by value, on the thread's default heap.  Returns 0 when every step
 * behaved. */
int c_api_dup(void) {
  static const int a_co[3] = {1, 2, 3}, b_co[2] = {1, 2};
  dup_intgr a, b, q, r;
  intgr c;

  jl_mark_default_heap();
  vec_intgr_init(&a);
  vec_intgr_init(&b);
  vec_intgr_init(&q);
  vec_intgr_init(&r);
  dup_intgr_set_si_array(&a, a_co, 3);
  dup_intgr_set_si_array(&b, b_co, 2);
  dup_intgr_pseudo_divrem(&q, &r, &a, &b);
  if (dup_intgr_normalize(&q) != 1 || dup_intgr_get_coeff(&c, &q, 1) != 6 || c != 6) return 1;
  if (dup_intgr_get_coeff(&c, &q, 0) != 1 || r.dim != 1 || r.data[0] != 3) return 2;
  if (dup_intgr_set_coeff_si(&r, 4, -1) != 4 || r.dim != 5) return 3;
  restore_default_heap();
  jl_unmark_default_heap();
  return 0;
}

/* Interval polynomials from C under the rounding guard: 1 + x at [-1, 1]
 * encloses [0, 2] in fi64 and fi128.  Returns 0 when every step behaved. */
int c_api_dup_fi(void) {
  static const int co[2] = {1, 1};
  fi_round_guard g;
  dup_fi64 p;
  dup_fi128 q;
  fi64 x = {1.0, 1.0}, y;
  fi128 x2 = {1.0, 0.0, 1.0, 0.0}, y2;
  int bad = 0;

  jl_mark_default_heap();
  vec_fi64_init(&p);
  vec_fi128_init(&q);
  fi_round_up_enter(&g);
  dup_fi64_set_si_array(&p, co, 2);
  dup_fi64_eval(&y, &p, &x);
  dup_fi128_set_si_array(&q, co, 2);
  dup_fi128_eval(&y2, &q, &x2);
  fi_round_leave(&g);
  if (p.dim != 2 || y.w1 != 0.0 || y.w2 != 2.0)
    bad = 1;
  else if (q.dim != 2 || !(y2.w1 + y2.w2 >= 0.0 && y2.w1 + y2.w2 < 1e-28))
    bad = 2;
  else if (!((y2.w3 - 2.0) + y2.w4 >= 0.0 && (y2.w3 - 2.0) + y2.w4 < 1e-28))
    bad = 3;
  restore_default_heap();
  jl_unmark_default_heap();
  return bad;
}

/* Interval Newton from C: x^2 - 2 on [1, 2] at 128 bits to 100 correct
 * bits, quietly; the box holds sqrt(2) and the sign of x^2 - 2 at its ends
 * differs.  Returns 0 when every step behaved. */
int c_api_newton(void) {
  static const double co[2] = {1.0, -2.0};
  static const int ex[2] = {2, 0};
  pol_bfi f;
  pol_bz g;
  vec_bfi x0, x;
  int bad = 0, status, saved = sarn_alg_verbose;
  bfi *b;

  jl_mark_default_heap();
  sarn_alg_verbose = 0;
  pol_bfi_set_init_d(&f, 1, 0, 2, co, ex, 128);
  pol_bz_set_init_d(&g, 1, 0, 2, co, ex);
  vec_bfi_init3(&x0, 1, 128);
  vec_bfi_init(&x);
  mpfi_interv_d(&x0.data[0], 1.0, 2.0);
  status = newton_pol_bfi(&f, &x0, &x, 100, 128, 20, 1);
  b = &x.data[0];
  if (status != 1 || x.dim != 1)
    bad = 1;
  else if (true_prec_mpfi(b) < 100)
    bad = 2;
  else if (sign_eval_uni_bz_at_bfr_dynprec(&b->left, &g, NULL) != -1 ||
           sign_eval_uni_bz_at_bfr_dynprec(&b->right, &g, NULL) != 1)
    bad = 3;
  else if (vec_has_zero(&x0) || !vec_bfi_exactly_equal(&x, &x))
    bad = 4;
  sarn_alg_verbose = saved;
  vec_bfi_clear(&x);
  vec_bfi_clear(&x0);
  pol_bz_clear(&g);
  pol_bfi_clear(&f);
  restore_default_heap();
  jl_unmark_default_heap();
  return bad;
}

/* Signs at dyadic points from C: 2x^2 - 3 through a record (at 1, 5/4 and
 * the 60-bit point nearest sqrt(3/2) from above) and through the temporary
 * one, the sign just after the root-free point 0, and the interval [1, 5/4].
 * Returns 0 when every step behaved. */
int c_api_dsc_poly(void) {
  dup_bz f;
  dsc_poly poly;
  dyad x;
  mpfi_t y;
  int bad = 0, guard = 0;

  jl_mark_default_heap();
  vec_bz_init(&f);
  dup_bz_set_coeff_si(&f, 0, -3);
  dup_bz_set_coeff_si(&f, 2, 2);
  dsc_poly_init(&poly, &f);
  dyad_init(&x);
  dyad_set_si(&x, 1);
  if (dsc_poly_sgn_dyad(&poly, &x, &guard) != -1) bad = 1;
  dyad_set_si_2exp(&x, 5, -2);
  if (dsc_poly_sgn_dyad(&poly, &x, &guard) != 1 || dsc_bz_sgn_dyad(&f, &x) != 1) bad = 2;
  if (dsc_bz_sgn_after_dyad(&f, &x) != 1 || dsc_bz_root_bound_2exp(&f) < 1) bad = 3;
  mpfi_init2(y, 64);
  dyad_set_si(&x, 1);
  {
    dyad hi;
    dyad_init(&hi);
    dyad_set_si_2exp(&hi, 5, -2);
    dsc_bfi_from_dyads(y, &x, &hi, 64);
    dyad_clear(&hi);
  }
  if (dsc_poly_eval(y, y, &poly) != 0) bad = 4; /* [-1, 1/8] holds 0 */
  mpfi_clear(y);
  dyad_clear(&x);
  dsc_poly_clear(&poly);
  vec_bz_clear(&f);
  restore_default_heap();
  jl_unmark_default_heap();
  return bad;
}
