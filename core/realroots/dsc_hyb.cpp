// The hybrid isolation cascade: the cell cascade (double intervals, exact to a
// bounded depth, bitstream, exact fallback), the whole-line and interval
// drivers around it, and the two tuning values (exact-pass depth, bitstream
// precision).
//
// Cells move between passes on local stacks; everything else a pass finds
// stays in the result it was given.  After each cell's cascade the result is
// cleared of what two passes both reported: an exact root recorded again (a
// cell end marked by two adjacent cells), and an isolated cell whose open
// interval holds an exact root (a cell handed over with an already recorded
// midpoint root, isolated by a later pass on a count of 1).  Both removals
// are sound: an isolated cell holds exactly one root.
#include "realroots/dsc_hyb.h"

#include <limits.h>
#include <stdint.h>

#include "poly/dup_bz.h"
#include "poly/kron.h"
#include "realroots/dsc_approx_impl.h"
#include "realroots/dsc_bfi.h"
#include "realroots/dsc_bfi_engine.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_bz_engine.h"
#include "realroots/dsc_common_impl.h"
#include "realroots/dsc_fi64_engine.h"
#include "realroots/dsc_impl.h"
#include "realroots/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "types/dyad.h"

namespace {

int clamp_int(int64_t v) { return v > INT_MAX ? INT_MAX : (int)v; }

// The exact-pass depth of a polynomial of degree d >= 1 (zero roots
// removed): 0 when 32 d < tau, else max(16, floor(16 tau / d)).
int default_depth(const vec_bz *P) {
  int64_t d = (int64_t)P->dim - 1;
  if (d < 1) return 0;
  int64_t tau = dup_bz_max_bits(P);
  if (DSC_HYB_DEPTH_SKIP * d < tau) return 0;
  int64_t v = DSC_HYB_DEPTH_FACTOR * tau / d;
  return v < DSC_HYB_DEPTH_MIN ? DSC_HYB_DEPTH_MIN : clamp_int(v);
}

// The bitstream precision of the cascade: bits_prec when positive, else the
// default of P.
int bitstream_prec(const vec_bz *P, const dsc_options *options) {
  if (options && options->bits_prec > 0) return options->bits_prec;
  return dsc_hyb_default_prec(P->data, P->dim - 1);
}

// The records of `from` beyond its first `keep` live ones, pushed in order
// onto `to` (initialised here); `from` keeps its first `keep`.  The live
// count, not an index, marks the place: a growth of the array moves the
// live records to its front.
void take_cells(dsc_stack *to, dsc_stack *from, int keep) {
  int n = dsc_stack_live(from) - keep;
  dsc_stack_init(to, n);
  for (int i = from->bottom + keep; i < from->top; i++) dsc_stack_push(to, &from->nodes[i]);
  from->top = from->bottom + keep;
  if (from->top == from->bottom) from->top = from->bottom = 0;
}

void push_cells(dsc_stack *to, const dsc_stack *from) {
  for (int i = from->bottom; i < from->top; i++) dsc_stack_push(to, &from->nodes[i]);
}

// Keeps the live records of s for which drop(i) is false, in order.  Records
// move bitwise, each keeping a GMP integer of its own.
template <class Drop>
void filter_stack(dsc_stack *s, int from, Drop drop) {
  int out = s->bottom + from;
  for (int i = out; i < s->top; i++) {
    if (drop(i)) continue;
    if (out != i) {
      dsc_node t = s->nodes[out];
      s->nodes[out] = s->nodes[i];
      s->nodes[i] = t;
    }
    out++;
  }
  s->top = out;
}

bool same_point(const dsc_node *a, const dsc_node *b) { return dyad_cmp_z_2exp(&a->c, -a->k, &b->c, -b->k) == 0; }

// Whether the exact root x lies in the open cell n.
bool inside(const dsc_node *x, const dsc_node *n, bz *scratch) {
  if (dyad_cmp_z_2exp(&x->c, -x->k, &n->c, -n->k) <= 0) return false;
  mpz_add_ui(scratch, &n->c, 1);
  return dyad_cmp_z_2exp(&x->c, -x->k, scratch, -n->k) < 0;
}

// Removes from R what repeats a root already reported: the exact roots
// beyond the first ex0 that equal an earlier one, and the isolated cells
// beyond the first iso0 whose open interval holds an exact root.
void drop_repeats(dsc_result *R, int iso0, int ex0) {
  dsc_stack *ex = &R->exact, *iso = &R->isolated;
  if (dsc_stack_live(ex) > ex0)
    filter_stack(ex, ex0, [&](int i) {
      for (int j = ex->bottom; j < i; j++)
        if (same_point(&ex->nodes[j], &ex->nodes[i])) return true;
      return false;
    });
  if (dsc_stack_live(ex) == 0 || dsc_stack_live(iso) <= iso0) return;
  mpz_t end;
  mpz_init(end);
  filter_stack(iso, iso0, [&](int i) {
    for (int j = ex->bottom; j < ex->top; j++)
      if (inside(&ex->nodes[j], &iso->nodes[i], end)) return true;
    return false;
  });
  mpz_clear(end);
}

// The isolated cells and exact roots of R that come before the pending cell
// `next` in the processing order (order 0: left to right), ends compared
// exactly; every one when next is null.
int roots_before(const dsc_result *R, const dsc_node *next, int order) {
  const dsc_stack *iso = &R->isolated, *ex = &R->exact;
  if (!next) return dsc_stack_live(iso) + dsc_stack_live(ex);
  // order 0: cells ending at or left of next's left end; else cells starting
  // at or right of its right end.  Exact roots against the same end.
  mpz_t a, nend;
  mpz_init(a);
  mpz_init(nend);
  int n = 0;
  if (order == 0)
    mpz_set(nend, &next->c);
  else
    mpz_add_ui(nend, &next->c, 1);
  for (int i = iso->bottom; i < iso->top; i++) {
    const dsc_node *x = &iso->nodes[i];
    if (order == 0) {
      mpz_add_ui(a, &x->c, 1);
      if (dyad_cmp_z_2exp(a, -x->k, nend, -next->k) <= 0) n++;
    } else if (dyad_cmp_z_2exp(&x->c, -x->k, nend, -next->k) >= 0) {
      n++;
    }
  }
  for (int i = ex->bottom; i < ex->top; i++) {
    const dsc_node *x = &ex->nodes[i];
    int c = dyad_cmp_z_2exp(&x->c, -x->k, nend, -next->k);
    if (order == 0 ? c <= 0 : c >= 0) n++;
  }
  mpz_clear(nend);
  mpz_clear(a);
  return n;
}

// Pushes the node (c, k) (c null: 0), fields otherwise as for a root cell.
void push_node(dsc_stack *s, const bz *c, int k) {
  dsc_node n;
  dsc_node_init_root(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  dsc_stack_push(s, &n);
  dsc_node_clear(&n);
}

// One exact worker on the calling thread over the cells of H, seeded from
// the top down so that H's bottom cell is processed first.
void exact_worker_on(dsc_result *R, const vec_bz *P, const dsc_options *O, const dsc_stack *H) {
  dsc_worker w;
  dsc_bz_worker_init(&w, P, O, R);
  for (int i = H->top - 1; i >= H->bottom; i--) dsc_bz_worker_seed_node(&w, &H->nodes[i]);
  dsc_bz_worker_run(&w);
  dsc_bz_worker_clear(&w);
}

// The bitstream worker: on Q when given, else on the integers P read up to
// B bits.
void bitstream_worker_init(dsc_bfi_worker *w, const vec_bz *P, const vec_bfi *Q, int B, const dsc_options *O,
                           dsc_result *R) {
  if (Q)
    dsc_bfi_worker_init(w, Q, O, R);
  else
    dsc_bfi_worker_init_z(w, P, B, O, R);
}

// One cell's cascade: the polynomial, its interval image or the bitstream
// precision, the cell, the exact-pass depth, and the caller's options (or the
// defaults) from which each pass makes its own copy.
struct cascade {
  dsc_result *R;
  const vec_bz *P;
  const vec_bfi *Q;
  int B;
  const bz *c;
  int k;
  int D;             // as given: an exact pass runs when positive
  int depth;         // k + max(D, 0), the exact pass's depth limit
  dsc_options base;  // the caller's options, or the defaults
  bool report;       // one report line per pass
};

// The double-interval pass on the cell: one worker on this thread, to the
// exact pass's depth.  The cells it hands over move from R's undecided stack
// to `handed` (initialised here).
void fi64_pass(const cascade *cs, dsc_stack *handed) {
  dsc_result *R = cs->R;
  const int before = dsc_stack_live(&R->undecided);
  dsc_options fi64_opts = cs->base;
  fi64_opts.max_depth = cs->depth;
  fi64_opts.threads = 1;
  dsc_fi64_worker fw;
  dsc_fi64_worker_init_z(&fw, cs->P, 53, &fi64_opts, R);
  dsc_fi64_worker_seed_cell(&fw, cs->c, cs->k);
  dsc_fi64_worker_run(&fw);
  dsc_fi64_worker_clear(&fw);
  take_cells(handed, &R->undecided, before);
  if (cs->report)
    sarn_printf("[fi64: %ld nodes, %ld handed over, %ld isolated] ", (long)R->nodes_done, (long)dsc_stack_live(handed),
                (long)dsc_stack_live(&R->isolated));
}

// The exact pass to depth k + D on the cells of `cells`, or on the cell
// itself when null; what it leaves undecided goes to R's undecided stack.
void exact_pass(const cascade *cs, const dsc_stack *cells) {
  dsc_result *R = cs->R;
  dsc_options exact_opts = cs->base;
  exact_opts.max_depth = cs->depth;
  const int threads = cs->base.threads;
  if (cells) {
    if (threads > 1)
      dsc_bz_isolate_01_par_from(R, cs->P, &exact_opts, threads, cells);
    else
      exact_worker_on(R, cs->P, &exact_opts, cells);
  } else if (threads > 1) {
    dsc_bz_isolate_cell_par(R, cs->P, cs->c, cs->k, &exact_opts, threads);
  } else {
    dsc_worker w;
    dsc_bz_worker_init(&w, cs->P, &exact_opts, R);
    dsc_bz_worker_seed_cell(&w, cs->c, cs->k);
    dsc_bz_worker_run(&w);
    dsc_bz_worker_clear(&w);
  }
}

// The double-interval pass (when the option asks for it and no coefficient
// is too long for doubles), then the exact pass on what it handed over, or
// on the cell (when D is positive; otherwise those cells, or the cell, go
// to R's undecided stack as they are).  True when cells are left undecided
// on R.
bool first_passes(const cascade *cs) {
  dsc_result *R = cs->R;
  if (cs->base.fi64_pass && dup_bz_max_bits(cs->P) <= DSC_HYB_FI64_MAX_BITS) {
    dsc_stack handed;
    fi64_pass(cs, &handed);
    if (dsc_stack_live(&handed) == 0) {
      dsc_stack_clear(&handed);
      return false;
    }
    if (cs->D > 0)
      exact_pass(cs, &handed);
    else
      push_cells(&R->undecided, &handed);
    dsc_stack_clear(&handed);
  } else if (cs->D > 0) {
    exact_pass(cs, nullptr);
  } else {
    push_node(&R->undecided, cs->c, cs->k);
  }
  if (cs->report)
    sarn_printf("[exact pass to depth %ld: %ld nodes, %ld isolated, %ld handed over] ", (long)cs->depth,
                (long)R->nodes_done, (long)dsc_stack_live(&R->isolated), (long)dsc_stack_live(&R->undecided));
  return dsc_stack_live(&R->undecided) > 0;
}

// Every undecided cell of R, those of earlier calls included, moves to
// `cells` (initialised here), prepared for the interval engine: truncated
// frames of order DSC_TRUNC_SEED_ORDER under trunc_mode 2, and the starting
// precision, never above the B bits the integers are read to.
void take_for_bitstream(const cascade *cs, dsc_stack *cells) {
  const dsc_options *o = &cs->base;
  take_cells(cells, &cs->R->undecided, 0);
  const int start = !cs->Q && cs->B > 0 && cs->B < o->start_prec ? cs->B : o->start_prec;
  for (int i = cells->bottom; i < cells->top; i++) {
    dsc_node *n = &cells->nodes[i];
    if (o->trunc_mode == 2) {
      n->trunc_order = DSC_TRUNC_SEED_ORDER;
      n->trunc_doublings = 0;
    }
    if (start > 0) n->prec = start;
  }
}

// The bitstream pass on the cells; what it cannot decide at B bits stays on
// R's undecided stack.
void bitstream_pass(const cascade *cs, const dsc_stack *cells) {
  dsc_result *R = cs->R;
  const dsc_options *o = &cs->base;
  if (o->threads > 1) {
    if (cs->Q)
      dsc_bfi_isolate_01_par_from(R, cs->Q, o, o->threads, cells);
    else
      dsc_bfi_isolate_01_par_from_z(R, cs->P, cs->B, o, o->threads, cells);
  } else {
    dsc_bfi_worker w;
    bitstream_worker_init(&w, cs->P, cs->Q, cs->B, o, R);
    for (int i = cells->top - 1; i >= cells->bottom; i--) dsc_bfi_worker_seed_node(&w, &cells->nodes[i]);
    dsc_bfi_worker_run(&w);
    dsc_bfi_worker_clear(&w);
  }
  if (cs->report)
    sarn_printf("[bitstream pass: %ld nodes, %ld isolated, %ld raises] ", (long)R->nodes_done,
                (long)dsc_stack_live(&R->isolated), (long)R->raises);
}

// The bitstream pass of the one-thread max_roots mode: one cell at a time,
// left to right in the processing order, each cell's repeats dropped after
// it, until max_roots roots precede the next pending cell.  Returns 1 when
// it stopped on that count (the cells it left were left by request).
int bitstream_pass_counted(const cascade *cs, const dsc_stack *cells) {
  dsc_result *R = cs->R;
  dsc_options bits_opts = cs->base;
  bits_opts.max_roots = 0;
  dsc_bfi_worker w;
  bitstream_worker_init(&w, cs->P, cs->Q, cs->B, &bits_opts, R);
  int stopped = 0;
  for (int i = cells->bottom; i < cells->top && !stopped; i++) {
    const int iso1 = dsc_stack_live(&R->isolated), ex1 = dsc_stack_live(&R->exact);
    dsc_bfi_worker_seed_node(&w, &cells->nodes[i]);
    dsc_bfi_worker_run(&w);
    drop_repeats(R, iso1, ex1);
    const dsc_node *next = i + 1 < cells->top ? &cells->nodes[i + 1] : nullptr;
    stopped = roots_before(R, next, cs->base.order) >= cs->base.max_roots;
  }
  dsc_bfi_worker_clear(&w);
  return stopped;
}

// The exact fallback on what precision B left on R's undecided stack, with
// the engine's own depth limit unless the caller set one.
void fallback_pass(const cascade *cs) {
  dsc_result *R = cs->R;
  const int n = dsc_stack_live(&R->undecided);
  if (n == 0) return;
  R->fallback_cells += n;
  dsc_options fallback_opts = cs->base;
  fallback_opts.threads = 1;
  fallback_opts.max_roots = 0;
  fallback_opts.start_prec = 0;
  dsc_stack left;
  take_cells(&left, &R->undecided, 0);
  exact_worker_on(R, cs->P, &fallback_opts, &left);
  if (cs->report) sarn_printf("[exact fallback: %ld cells] ", (long)dsc_stack_live(&left));
  dsc_stack_clear(&left);
}

// The cascade on the cell [c/2^k, (c+1)/2^k] of P (see the header).  Returns
// 1 when the one-thread max_roots mode stopped on its count (the cells it
// left were left by request), else 0.
int hyb_cell(dsc_result *R, const vec_bz *P, const vec_bfi *Q, int B, const bz *c, int k,
             const dsc_options *options, int D) {
  if (P->dim < 2) return 0;
  const int iso0 = dsc_stack_live(&R->isolated), ex0 = dsc_stack_live(&R->exact);
  cascade cs = {.R = R, .P = P, .Q = Q, .B = B, .c = c, .k = k, .D = D,
                .depth = clamp_int((int64_t)k + (D > 0 ? D : 0)), .base = {}, .report = sarn_alg_verbose > 1};
  dsc_bz_mark_bounds(R, P, c, k);
  if (options)
    cs.base = *options;
  else
    dsc_options_default(&cs.base);

  if (first_passes(&cs)) {
    dsc_stack cells;
    take_for_bitstream(&cs, &cells);
    if (cs.base.max_roots > 0 && cs.base.threads <= 1) {
      drop_repeats(R, iso0, ex0);
      int stopped = bitstream_pass_counted(&cs, &cells);
      dsc_stack_clear(&cells);
      return stopped;
    }
    bitstream_pass(&cs, &cells);
    dsc_stack_clear(&cells);
    fallback_pass(&cs);
  }
  drop_repeats(R, iso0, ex0);
  return 0;
}

// The state of a whole-line or interval run: whether a cascade left cells
// undecided other than by request.
struct line_state {
  int left_undecided;
};

// One half-line of P (the negative one through x -> -x), scaled into (0, 1)
// by its root bound; 0 when it has no root bound.
// The approximate route on a half-line's polynomial p (roots in (0, 1)):
// tried from DSC_APPROX_MIN_DEGREE on when the sign variations of p(x) and
// p(-x) add up to the degree (every root may be real); 1 when it isolated
// every positive root into L.
int approx_half(dsc_result *L, const vec_bz *p, const dsc_options *options) {
  int d = p->dim - 1;
  if (d < DSC_APPROX_MIN_DEGREE) return 0;
  int v = dsc_approx_variations(p, 0);
  if (v < 1 || v + dsc_approx_variations(p, 1) != d) return 0;
  const int threads = options ? options->threads : 1;
  return dsc_approx_isolate_01(L, p, v, threads, nullptr);
}

int hyb_half(dsc_result *R, const vec_bz *P, const vec_bfi *Q, int negative, int B, const dsc_options *options, int D,
             int approx, line_state *st) {
  vec_bz p;
  vec_bz_init_copy(&p, P);
  if (negative) dsc_bz_negate_var(&p);
  int e = dsc_bz_root_bound_pos(&p);
  if (e == DSC_NO_ROOT_BOUND) {
    vec_bz_clear(&p);
    return 0;
  }
  dsc_bz_scale_2exp(&p, e);
  vec_bfi q;
  if (Q) {
    vec_bfi_init_copy(&q, Q);
    if (negative) dsc_bfi_negate_var(&q);
    dsc_bfi_scale_2exp(&q, e);
  }
  dsc_result L;
  dsc_result_init(&L);
  if (!(approx && approx_half(&L, &p, options))) {
    int stopped = hyb_cell(&L, &p, Q ? &q : nullptr, B, nullptr, 0, options, D);
    if (dsc_stack_live(&L.undecided) > 0 && !stopped) st->left_undecided = 1;
  }
  dsc_result_accumulate(R, &L, e, negative);
  dsc_result_clear(&L);
  if (Q) vec_bfi_clear(&q);
  vec_bz_clear(&p);
  return 1;
}

// All real roots of P: the root 0, then the positive and the negative
// half-line.
int hyb_line(dsc_result *R, const vec_bz *P, const vec_bfi *Q, const dsc_options *options, int D) {
  int B = Q ? 0 : bitstream_prec(P, options);
  vec_bz P1;
  vec_bz_init(&P1);
  int m = dsc_bz_deflate_zero(&P1, P);
  vec_bfi Q1;
  if (Q) {
    vec_bfi_init(&Q1);
    dsc_bfi_deflate_zero(&Q1, Q);
  }
  if (m > 0) push_node(&R->exact, nullptr, 0);
  int r = 1;
  line_state st = {0};
  if (P1.dim >= 2) {
    kron_forget();
    // The approximate route keeps to the default settings: an explicit
    // depth, an interval polynomial or a roots cap go the usual way.
    const int approx = !Q && D <= 0 && !(options && options->max_roots > 0);
    if (D <= 0) D = default_depth(&P1);
    const vec_bfi *q = Q ? &Q1 : nullptr;
    r = hyb_half(R, &P1, q, 0, B, options, D, approx, &st);
    if (r) r = hyb_half(R, &P1, q, 1, B, options, D, approx, &st);
  }
  if (Q) vec_bfi_clear(&Q1);
  vec_bz_clear(&P1);
  return r && !st.left_undecided;
}

// The roots of P in [lo/2^k, hi/2^k], 0 <= lo < hi, on the dyadic cell
// holding lo and, when hi lies beyond it, the next one; the negative side
// through P(-x).
void hyb_interval_side(dsc_result *R, const vec_bz *P, const bz *lo, const bz *hi, int k, int negative, int B,
                       const dsc_options *options, int D) {
  mpz_t t, x;
  mpz_init(t);
  mpz_init(x);
  mpz_xor(x, lo, hi);
  int64_t f = (int64_t)mpz_sizeinbase(x, 2);
  vec_bz p;
  vec_bz_init_copy(&p, P);
  int64_t g = f - k > 0 ? f - k : 0;
  if (g > 0) dsc_bz_scale_2exp(&p, (int)g);
  mpz_fdiv_q_2exp(t, hi, (mp_bitcnt_t)(f - 1));
  mpz_sub_ui(t, t, 1);
  int k1 = (int)((int64_t)k + g - (f - 1));
  dsc_result L;
  dsc_result_init(&L);
  hyb_cell(&L, &p, nullptr, B, t, k1, options, D);
  mpz_add_ui(t, t, 1);
  mpz_mul_2exp(x, t, (mp_bitcnt_t)(f - 1));
  if (mpz_cmp(x, hi) < 0) hyb_cell(&L, &p, nullptr, B, t, k1, options, D);
  dsc_result_accumulate(R, &L, (int)g, negative);
  dsc_result_clear(&L);
  vec_bz_clear(&p);
  mpz_clear(x);
  mpz_clear(t);
}

}  // namespace

extern "C" {

int dsc_hyb_default_prec(const bz *coeffs, int d) {
  if (d < 0) return DSC_HYB_PREC_MIN;
  int64_t tau = bz_array_max_bits(coeffs, d + 1);
  if (tau < 1) tau = 1;
  int64_t a = tau + 2 + (d != 0 ? sarn::dsc::bit_length(d) : 0);
  int64_t v = (int64_t)d * a + 64;
  return v < DSC_HYB_PREC_MIN ? DSC_HYB_PREC_MIN : clamp_int(v);
}

int dsc_hyb_isolate(dsc_result *R, const vec_bz *P, const vec_bfi *Q, const dsc_options *options, int D) {
  if (P->dim < 2) return 1;
  if (options && options->squarefree) return hyb_line(R, P, Q, options, D);
  vec_bz S;
  vec_bz_init(&S);
  int r;
  if (dup_bz_squarefree_part(&S, P))
    r = hyb_line(R, P, Q, options, D);
  else
    r = hyb_line(R, &S, nullptr, options, D);
  vec_bz_clear(&S);
  return r;
}

int dsc_hyb_isolate_interval(dsc_result *R, const vec_bz *P, const bz *lo, const bz *hi, int k,
                             const dsc_options *options, int D) {
  if (P->dim < 2 || mpz_cmp(lo, hi) > 0) return 1;
  int B = bitstream_prec(P, options);
  vec_bz P1;
  vec_bz_init(&P1);
  int m = dsc_bz_deflate_zero(&P1, P);
  if (m > 0 && mpz_sgn(lo) <= 0 && mpz_sgn(hi) >= 0) push_node(&R->exact, nullptr, 0);
  if (P1.dim >= 2) {
    if (D <= 0) D = default_depth(&P1);
    kron_forget();
    mpz_t u, s;
    mpz_init(u);
    mpz_init(s);
    vec_bz scratch;
    vec_bz_init(&scratch);
    if (mpz_sgn(hi) > 0) {
      if (mpz_sgn(lo) > 0) mpz_set(u, lo);
      if (mpz_cmp(u, hi) != 0)
        hyb_interval_side(R, &P1, u, hi, k, 0, B, options, D);
      else if (dsc_bz_sgn_at_frac(&P1, u, k, &scratch) == 0)
        push_node(&R->exact, u, k);
    }
    if (mpz_sgn(lo) < 0) {
      vec_bz P2;
      vec_bz_init_copy(&P2, &P1);
      dsc_bz_negate_var(&P2);
      mpz_neg(s, lo);
      if (mpz_sgn(hi) < 0)
        mpz_neg(u, hi);
      else
        mpz_set_ui(u, 0);
      if (mpz_cmp(u, s) != 0) {
        hyb_interval_side(R, &P2, u, s, k, 1, B, options, D);
      } else if (dsc_bz_sgn_at_frac(&P2, u, k, &scratch) == 0) {
        mpz_neg(u, u);
        push_node(&R->exact, u, k);
      }
      vec_bz_clear(&P2);
    }
    vec_bz_clear(&scratch);
    mpz_clear(s);
    mpz_clear(u);
  }
  vec_bz_clear(&P1);
  return dsc_stack_live(&R->undecided) == 0;
}

void dsc_hyb_isolate_cell(dsc_result *R, const vec_bz *P, const vec_bfi *Q, const bz *c, int k,
                          const dsc_options *options, int D) {
  int B = Q ? 0 : bitstream_prec(P, options);
  hyb_cell(R, P, Q, B, c, k, options, D);
}

}  // extern "C"
