// Elimination over the rationals: homogenisation, one F4 trace learnt under
// the two-block order, the kept parts (second traces in reduce mode, minimal
// subsets otherwise), batches of replays on the pool, the multi-modular lift
// confirmed at the learn prime, and the primitive integer result.
#include "rur/dv_qq.h"

#include <gmp.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "groebner/f4_learn.h"
#include "poly/bup.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_heap.h"
#include "rur/dv_qq_impl.h"
#include "rur/mm_lift.h"
#include "rur/tuning.h"
#include "types/primes.h"
#include "types/scalar.h"

namespace {

// Computes an elimination over the rationals from images modulo primes. dv_run homogenises the
// input and learns an F4 trace at one prime; make_parts then decides which coefficients form an
// image row, and prime_loop replays the trace at batches of primes until the lift succeeds or a
// new learning is needed. Building the confirmation image, queueing rows and writing results must
// all walk active parts and polynomials in the same order, because only position links a
// coefficient to its monomial. The caller owns dv_work, even after an error, while run_state
// belongs to one run and is released by its registered clean-up.
int g_reduce = 1;  // the reduce setting (dv_qq_set_reduce)
int g_refuse = 0;  // test hook: primes still to refuse (< 0: all)
int g_cap = 0;     // test hook: largest lift target (0: the default)
// Kept per thread: dv_qq_last_times reports the last run finished on the calling thread.
__thread dv_times last_times;

// Whether the test hook refuses the next prime.
bool forced_refusal() {
  int n = __atomic_load_n(&g_refuse, __ATOMIC_RELAXED);
  while (n != 0) {
    if (n < 0) return true;
    // Pool threads compete for the count, so each refusal is claimed by compare-and-exchange. A
    // failed exchange reloads n and the loop tests it again; a negative count is left alone and
    // refuses every prime.
    if (__atomic_compare_exchange_n(&g_refuse, &n, n - 1, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) return true;
  }
  return false;
}

int lift_cap() {
  int c = __atomic_load_n(&g_cap, __ATOMIC_RELAXED);
  return c > 0 ? c : sarn::DV_TARGET_CAP;
}

// At least one int is requested, so an empty list still gets a block of its own.
int *heap_ints(int64_t n) { return (int *)sarn_heap_alloc((size_t)(n > 0 ? n : 1) * sizeof(int)); }

// ---- the systems of a run ----

// sys in n + 1 variables, the last one h: zero terms and polynomials left
// without a term dropped, every term raised by h to the largest total degree
// of its polynomial.
void homogenise(polys_bz *out, const polys_bz *sys) {
  const int n = sys->nvars, m = sys->npolys;
  const int *off = sys->offsets.data;
  int *counts = heap_ints(m);
  int kept = 0;
  for (int i = 0; i < m; i++) {
    int c = 0;
    for (int t = off[i]; t < off[i + 1]; t++) c += mpz_sgn(&sys->coeffs.data[t]) != 0;
    // Counts are packed over the surviving polynomials. The fill loop below skips the same zero
    // terms, so its running position agrees with the offsets built from these counts.
    if (c) counts[kept++] = c;
  }
  polys_bz_init(out, n + 1, kept, counts);
  vemo_free(counts, sarn_default_heap());
  int64_t at = 0;
  for (int i = 0; i < m; i++) {
    // The degree is taken over nonzero terms only. For x^2 + y - 3 it is 2, and the terms get h^0,
    // h^1 and h^2: x^2 + y h - 3 h^2. A polynomial without nonzero terms stays at -1 and writes
    // nothing.
    int64_t d = -1;
    for (int t = off[i]; t < off[i + 1]; t++) {
      if (!mpz_sgn(&sys->coeffs.data[t])) continue;
      int64_t deg = 0;
      for (int v = 0; v < n; v++) deg += sys->exps.data[(int64_t)t * n + v];
      if (deg > d) d = deg;
    }
    for (int t = off[i]; t < off[i + 1]; t++) {
      if (!mpz_sgn(&sys->coeffs.data[t])) continue;
      const int *e = sys->exps.data + (int64_t)t * n;
      int *r = out->exps.data + at * (n + 1);
      int64_t deg = 0;
      for (int v = 0; v < n; v++) {
        r[v] = e[v];
        deg += e[v];
      }
      // A degree the F4 input refuses anyway; only kept within an int.
      r[n] = d - deg > INT_MAX ? INT_MAX : (int)(d - deg);
      mpz_set(&out->coeffs.data[at], &sys->coeffs.data[t]);
      at++;
    }
  }
}

// sys in n + 1 variables with T first, then T g - 1 (g the first polynomial
// of gs).
void saturation_system(polys_bz *out, const polys_bz *sys, const polys_bz *gs) {
  const int n = sys->nvars, m = sys->npolys;
  const int g0 = gs->offsets.data[0], gt = gs->offsets.data[1] - g0;
  int *counts = heap_ints((int64_t)m + 1);
  for (int i = 0; i < m; i++) counts[i] = sys->offsets.data[i + 1] - sys->offsets.data[i];
  // One term more than g has, for the constant -1.
  counts[m] = gt + 1;
  polys_bz_init(out, n + 1, m + 1, counts);
  vemo_free(counts, sarn_default_heap());
  const int64_t T = sys->offsets.data[m];
  int64_t at = 0;
  for (int64_t t = 0; t < T; t++, at++) {
    int *r = out->exps.data + at * (n + 1);
    // The old polynomials do not involve T, so their exponents just move one column to the right.
    r[0] = 0;
    memcpy(r + 1, sys->exps.data + t * n, sizeof(int) * (size_t)n);
    mpz_set(&out->coeffs.data[at], &sys->coeffs.data[t]);
  }
  for (int t = 0; t < gt; t++, at++) {
    int *r = out->exps.data + at * (n + 1);
    r[0] = 1;
    memcpy(r + 1, gs->exps.data + (int64_t)(g0 + t) * n, sizeof(int) * (size_t)n);
    mpz_set(&out->coeffs.data[at], &gs->coeffs.data[g0 + t]);
  }
  // The closing term is the constant: all exponents 0, coefficient -1.
  memset(out->exps.data + at * (n + 1), 0, sizeof(int) * (size_t)(n + 1));
  mpz_set_si(&out->coeffs.data[at], -1);
}

// ---- what a run holds outside the heap, freed when an error passes ----

struct run_state {
  dv_kept *parts;   // the parts being made (also w->parts)
  uint32_t *lpimg;  // the active coefficients at the learn prime
  int64_t lpcap;
  uint32_t *residues;  // the kept coefficients given to a second learning
  f4_gb *gb2;          // a second basis in progress
  mm_lift lift;
  int lift_live;
  uint32_t *img, *img2, *rows, *primes;
  int *ok;
  double *t2;
};

// Frees what one attempt of the prime loop allocates. It runs between attempts and again from
// state_cleanup, so each pointer is reset after it is freed.
void state_free_loop(run_state *s) {
  if (s->lift_live) mm_lift_clear(&s->lift);
  s->lift_live = 0;
  free(s->img);
  free(s->img2);
  free(s->rows);
  free(s->primes);
  free(s->ok);
  free(s->t2);
  s->img = s->img2 = s->rows = s->primes = nullptr;
  s->ok = nullptr;
  s->t2 = nullptr;
}

// Serves as the registered clean-up when an error passes and is called directly on the normal way
// out. The parts are not freed here, since dv_work owns them.
void state_cleanup(void *data) {
  run_state *s = (run_state *)data;
  state_free_loop(s);
  f4_gb_free_zp32(s->gb2);
  s->gb2 = nullptr;
  free(s->lpimg);
  free(s->residues);
  s->lpimg = s->residues = nullptr;
}

void *checked_malloc(uint64_t count, uint64_t size, const char *what) {
  // A zero count still asks for one element, so a null result can only mean failure.
  if (count == 0) count = 1;
  // Tested by division before multiplying, because the product itself could wrap round to a small
  // size.
  if (size && count > UINT64_MAX / size) sarn_raise(SARN_ENOMEM, "%s", what);
  const uint64_t bytes = count * size;
  if (bytes > (uint64_t)SIZE_MAX) sarn_raise(SARN_ENOMEM, "%s", what);
  void *p = malloc((size_t)bytes);
  if (!p) sarn_raise(SARN_ENOMEM, "%s", what);
  return p;
}

// Appends n coefficients at the learn prime to the state's array.
void push_images(run_state *s, int64_t used, const uint32_t *v, int64_t n) {
  if (used + n > s->lpcap) {
    // Growing to twice the need keeps repeated appends cheap. The old array stays in the state
    // until realloc succeeds, so a failure does not lose it.
    int64_t cap = 2 * (used + n);
    uint32_t *p = (uint32_t *)realloc(s->lpimg, sizeof(uint32_t) * (size_t)cap);
    if (!p) sarn_raise(SARN_ENOMEM, "dv: images");
    s->lpimg = p;
    s->lpcap = cap;
  }
  memcpy(s->lpimg + used, v, sizeof(uint32_t) * (size_t)n);
}

// The reset pointer and count let dv_work_clear run after a failed attempt has already dropped its
// parts.
void free_parts(dv_work *w) {
  for (int i = 0; i < w->nparts; i++) dv_kept_clear(&w->parts[i]);
  free(w->parts);
  w->parts = nullptr;
  w->nparts = 0;
}

// ---- kept parts ----

// Whether a leading monomial's block part puts its polynomial into part i.
bool belongs(const int *lead, int k, int mode, int i) {
  // Elimination keeps leading monomials free of the first k variables. The other mode wants a pure
  // power of variable i within the block: with k = 2 and i = 0, block part (3, 0) belongs, (1, 1)
  // and (0, 0) do not.
  if (mode == DV_MODE_ELIMINATE) {
    for (int v = 0; v < k; v++)
      if (lead[v]) return false;
    return true;
  }
  if (lead[i] <= 0) return false;
  for (int v = 0; v < k; v++)
    if (v != i && lead[v]) return false;
  return true;
}

bool same_block(const int *a, const int *b, int k) {
  for (int v = 0; v < k; v++)
    if (a[v] != b[v]) return false;
  return true;
}

// The kept polynomials of part i from the learnt basis (n + 1 variables).
void collect_part(dv_kept *part, const polys_zp32 *basis, int k, int mode, int i) {
  // Each row of the basis holds k block variables, nv remaining ones and h last; nv leaves out
  // both the block and h.
  const int n1 = basis->nvars, nv = n1 - 1 - k;
  const int *off = basis->offsets.data;
  int np = 0, nt = 0;
  for (int b = 0; b < basis->npolys; b++) {
    const int *lead = basis->exps.data + (int64_t)off[b] * n1;
    if (!belongs(lead, k, mode, i)) continue;
    np++;
    // Only terms with the leading term's block part count, that is, the coefficient of the leading
    // block monomial. With k = 1, x^2 y + 3 x^2 + x y^5 led by x^2 y keeps y + 3.
    for (int t = off[b]; t < off[b + 1]; t++) nt += same_block(basis->exps.data + (int64_t)t * n1, lead, k);
  }
  part->npolys = np;
  part->nterms = nt;
  part->terms = (int *)checked_malloc((uint64_t)np, sizeof(int), "dv: kept parts");
  part->index = (int *)checked_malloc((uint64_t)nt, sizeof(int), "dv: kept parts");
  int p = 0, at = 0;
  for (int b = 0; b < basis->npolys; b++) {
    const int *lead = basis->exps.data + (int64_t)off[b] * n1;
    // This pass must select exactly what the counting pass did, since the arrays were sized from
    // its totals.
    if (!belongs(lead, k, mode, i)) continue;
    int c = 0;
    for (int t = off[b]; t < off[b + 1]; t++)
      if (same_block(basis->exps.data + (int64_t)t * n1, lead, k)) {
        // The term's position in the basis is stored, so the same coefficient can later be picked
        // from the image at any other prime without looking at exponents.
        part->index[at++] = t;
        c++;
      }
    part->terms[p++] = c;
  }
  polys_bz_init(&part->kept, nv, np, part->terms);
  part->kept_built = 1;
  for (int t = 0; t < nt; t++) {
    const int src = part->index[t];
    // Copying nv columns from column k on drops the block and h, which sets h to 1. In a
    // homogeneous polynomial the h exponent follows from the others, so no two terms fall
    // together.
    memcpy(part->kept.exps.data + (int64_t)t * nv, basis->exps.data + (int64_t)src * n1 + k, sizeof(int) * (size_t)nv);
    mpz_set_ui(&part->kept.coeffs.data[t], basis->coeffs.data[src]);
  }
  for (int q = 0; q < np && !part->unit; q++) {
    // A kept polynomial that is a single constant term makes the whole part the unit ideal, which
    // needs no lifting.
    if (part->terms[q] != 1) continue;
    const int *e = part->kept.exps.data + (int64_t)part->kept.offsets.data[q] * nv;
    bool constant = true;
    for (int v = 0; v < nv; v++) constant = constant && e[v] == 0;
    if (constant) part->unit = 1;
  }
}

// Reduce mode: the reduced basis of the kept polynomials at the learn prime
// and its trace; their coefficients appended to the state's images.
void second_learn(dv_kept *part, run_state *s, int64_t used, uint32_t lp, const polys_zp32 *basis) {
  const int nv = part->kept.nvars;
  char msg[256];
  part->input = f4_input_new_order(&part->kept, 0, msg, sizeof msg);
  if (!part->input) sarn_raise(SARN_EINPUT, "dv: kept ideal: %s", msg);
  free(s->residues);
  s->residues = (uint32_t *)checked_malloc((uint64_t)part->nterms, sizeof(uint32_t), "dv: kept parts");
  // Gathered in the order of part->index; one_prime_body fills its buffer in the same order, so
  // the replay sees coefficients where learning saw them.
  for (int t = 0; t < part->nterms; t++) s->residues[t] = basis->coeffs.data[part->index[t]];
  f4_input copy = *part->input;  // never given to f4_input_free
  copy.residues = s->residues;
  f4_options opt;
  gb_f4c_zp32_options(&opt, 1);
  f4_trace *trace = nullptr;
  // The basis is stored in the state at once so that an error below still frees it; the trace goes
  // to the part, which keeps it for the replays.
  s->gb2 = f4_learn_zp32(&copy, lp, &opt, &trace, nullptr);
  part->trace = trace;
  const f4_gb *gb = s->gb2;
  int64_t total = 0;
  for (uint32_t q = 0; q < gb->npolys; q++) total += gb->terms[q];
  part->nfinal = (int)gb->npolys;
  part->final_terms = (int *)checked_malloc(gb->npolys, sizeof(int), "dv: kept parts");
  part->final_exps =
      (int *)checked_malloc((uint64_t)total * (uint64_t)(nv > 0 ? nv : 1), sizeof(int), "dv: kept parts");
  for (uint32_t q = 0; q < gb->npolys; q++) part->final_terms[q] = (int)gb->terms[q];
  uint32_t *co = (uint32_t *)checked_malloc((uint64_t)total, sizeof(uint32_t), "dv: kept parts");
  // The learning is over, so its input residues can go and the slot takes over the new array.
  free(s->residues);
  s->residues = co;  // freed with the state if an error passes
  gb_f4c_zp32_flatten(gb, part->final_exps, co);
  f4_gb_free_zp32(s->gb2);
  s->gb2 = nullptr;
  // A reduced basis consisting of one constant term is the unit ideal. Its trace is dropped and
  // nothing is appended, so the part takes no room in an image row.
  bool unit = part->nfinal == 1 && part->final_terms[0] == 1;
  for (int v = 0; v < nv && unit; v++) unit = part->final_exps[v] == 0;
  if (unit) {
    part->unit = 1;
    f4_trace_free_zp32(part->trace);
    part->trace = nullptr;
  } else {
    push_images(s, used, co, total);
  }
  free(s->residues);
  s->residues = nullptr;
}

// Divisibility of exponent rows.
bool divides(const int *a, const int *b, int nv) {
  for (int v = 0; v < nv; v++)
    if (a[v] > b[v]) return false;
  return true;
}

// Otherwise: the kept polynomials whose leading monomial no other kept
// leading monomial divides strictly (of equal ones, the first), in
// increasing leading monomial; the part's kept lists are rewritten to them.
void minimal_subset(dv_kept *part, run_state *s, int64_t used) {
  const int nv = part->kept.nvars, np = part->npolys;
  const int *off = part->kept.offsets.data;
  const int *ex = part->kept.exps.data;
  uint32_t *idx = (uint32_t *)heap_ints(np);
  int ns = 0;
  for (int j = 0; j < np; j++) {
    const int *lj = ex + (int64_t)off[j] * nv;
    bool drop = false;
    for (int i = 0; i < np && !drop; i++) {
      if (i == j) continue;
      const int *li = ex + (int64_t)off[i] * nv;
      if (!divides(li, lj, nv)) continue;
      // Reached when i's leading monomial divides j's. If j's does not divide back, the division
      // is strict and j goes; if they are equal, only the later one goes. Leading monomials y,
      // y^2, y keep just the first polynomial.
      drop = !divides(lj, li, nv) || i < j;
    }
    if (!drop) idx[ns++] = (uint32_t)off[j];  // row number of the leading term
  }
  // Sorts row numbers rather than polynomial numbers, as the monomials are rows of the kept
  // exponent array.
  mons_sort_drl(&part->kept.exps, nv, idx, (size_t)ns);
  int64_t total = 0;
  int *which = heap_ints(ns);
  for (int q = 0; q < ns; q++) {
    // Each polynomial has at least its leading term, so the offsets are distinct and a row number
    // identifies one polynomial. The search ends because every sorted entry was taken from off.
    int j = 0;
    while (off[j] != (int)idx[q]) j++;
    which[q] = j;
    total += part->terms[j];
  }
  // The new lists are built beside the old ones, which the copy loop still reads.
  int *terms = (int *)checked_malloc((uint64_t)ns, sizeof(int), "dv: kept parts");
  int *index = (int *)checked_malloc((uint64_t)total, sizeof(int), "dv: kept parts");
  part->final_terms = (int *)checked_malloc((uint64_t)ns, sizeof(int), "dv: kept parts");
  part->final_exps =
      (int *)checked_malloc((uint64_t)total * (uint64_t)(nv > 0 ? nv : 1), sizeof(int), "dv: kept parts");
  uint32_t *co = (uint32_t *)checked_malloc((uint64_t)total, sizeof(uint32_t), "dv: kept parts");
  free(s->residues);
  s->residues = co;
  int64_t at = 0;
  for (int q = 0; q < ns; q++) {
    const int j = which[q];
    // Without a second trace the lifted polynomials are the kept ones, so both term counts agree
    // and a replay can copy coefficients straight through index.
    terms[q] = part->final_terms[q] = part->terms[j];
    for (int t = off[j]; t < off[j + 1]; t++, at++) {
      index[at] = part->index[t];
      co[at] = (uint32_t)mpz_get_ui(&part->kept.coeffs.data[t]);
      memcpy(part->final_exps + at * nv, ex + (int64_t)t * nv, sizeof(int) * (size_t)nv);
    }
  }
  free(part->terms);
  free(part->index);
  part->terms = terms;
  part->index = index;
  // part->kept still holds all the collected polynomials. From here on npolys and nterms describe
  // terms and index, not kept.
  part->npolys = ns;
  part->nterms = (int)total;
  part->nfinal = ns;
  push_images(s, used, co, total);
  free(s->residues);
  s->residues = nullptr;
  vemo_free(which, sarn_default_heap());
  vemo_free(idx, sarn_default_heap());
}

// The kept parts of a learnt basis; returns the number of active
// coefficients (an image row).
int64_t make_parts(dv_work *w, run_state *s, const polys_zp32 *basis, int k, int mode, dv_times *tm) {
  const int nparts = mode == DV_MODE_INFINITY ? k : 1;
  // Zeroed records let dv_kept_clear run on parts that were not reached before an error.
  w->parts = (dv_kept *)calloc((size_t)nparts, sizeof(dv_kept));
  if (!w->parts) sarn_raise(SARN_ENOMEM, "dv: kept parts");
  w->nparts = nparts;
  const uint32_t lp = w->f4.learn_prime;
  int64_t C = 0;
  tm->kept_polys = tm->kept_terms = tm->lifted_polys = tm->lifted_terms = 0;
  for (int i = 0; i < nparts; i++) {
    dv_kept *part = &w->parts[i];
    collect_part(part, basis, k, mode, i);
    tm->kept_polys += part->npolys;
    tm->kept_terms += part->nterms;
    // Unit and empty parts stay inactive: they own no columns of the image row, and dv_run writes
    // their ideals directly.
    if (part->unit || part->npolys == 0) continue;
    if (w->reduce)
      second_learn(part, s, C, lp, basis);
    else
      minimal_subset(part, s, C);
    if (part->unit) continue;
    part->active = 1;
    // The part's columns in an image row start where those of the previous active part end.
    part->offset = (int)C;
    int64_t terms = 0;
    for (int q = 0; q < part->nfinal; q++) terms += part->final_terms[q];
    C += terms;
    // Offsets are ints, so the total is checked before the next part can store it as its own.
    if (C > INT_MAX) sarn_raise(SARN_ENOMEM, "dv: images");
    tm->lifted_polys += part->nfinal;
    tm->lifted_terms += (int)terms;
  }
  return C;
}

// ---- the primes ----

struct batch {
  const dv_work *w;
  const uint32_t *primes;
  uint32_t *rows;  // one image row of C residues per prime
  int64_t C;
  int *ok;
  uint32_t *img;  // per thread, a basis image
  int64_t imgsize;
  uint32_t *img2;  // per thread, the kept coefficients of a part
  int64_t img2size;
  double *t2;  // per thread, seconds of second-trace replays
  f4_options opt;
  sarn_failure fail;
};

struct prime_call {
  batch *b;
  // idx picks the prime and its result row, slot the scratch memory of the thread, so two threads
  // working at once do not write to the same place.
  int idx, slot;
};

void one_prime_body(void *data) {
  const prime_call *c = (const prime_call *)data;
  batch *b = c->b;
  const dv_work *w = b->w;
  const uint32_t p = b->primes[c->idx];
  uint32_t *img = b->img + (int64_t)c->slot * b->imgsize;
  uint32_t *row = b->rows + (int64_t)c->idx * b->C;
  // Returning early at any point leaves ok at 0. The row may then be partly written, but the prime
  // loop reads only the rows marked ok.
  if (forced_refusal() || gb_f4c_zp32_apply(&w->f4, p, img) != F4_STATUS_NONE) return;
  for (int i = 0; i < w->nparts; i++) {
    const dv_kept *part = &w->parts[i];
    if (!part->active) continue;
    if (part->trace) {
      uint32_t *buf = b->img2 + (int64_t)c->slot * b->img2size;
      // Turns the image of the whole basis into the input of the second trace, in the order it was
      // learnt with.
      for (int t = 0; t < part->nterms; t++) buf[t] = img[part->index[t]];
      f4_input copy = *part->input;  // the shared input is never written
      copy.residues = buf;
      const double t0 = sarn_clock();
      const int st = gb_f4c_zp32_apply_trace(part->trace, &copy, p, row + part->offset, &b->opt);
      b->t2[c->slot] += sarn_clock() - t0;
      if (st != F4_STATUS_NONE) return;
    } else {
      // In this case nterms equals the part's number of lifted coefficients, so the copy fills
      // exactly its columns.
      for (int t = 0; t < part->nterms; t++) row[part->offset + t] = img[part->index[t]];
    }
  }
  b->ok[c->idx] = 1;
}

void one_prime(int idx, int slot, void *data) {
  batch *b = (batch *)data;
  // Cleared before the stop test, because the array is uninitialised memory and a skipped prime
  // must not look successful.
  b->ok[idx] = 0;
  if (sarn_failure_stopped(&b->fail)) return;
  prime_call c = {b, idx, slot};
  // A raise must not unwind through the pool, so it is stored in the batch and raised again by the
  // calling thread after the loop.
  sarn_failure_catch(&b->fail, one_prime_body, &c);
}

// The queued row of a successful prime: each polynomial's coefficients
// reversed, its leading coefficient on top.
void queue_row(mm_lift *lift, const dv_work *w, uint32_t p, const uint32_t *row) {
  uint32_t *slot = mm_lift_queue(lift, p, 0);
  for (int i = 0; i < w->nparts; i++) {
    const dv_kept *part = &w->parts[i];
    if (!part->active) continue;
    int64_t o = part->offset;
    for (int q = 0; q < part->nfinal; q++) {
      const int L = part->final_terms[q];
      // With L = 3, a row a, b, c is queued as c, b, a. The confirmation image in prime_loop uses
      // the same reversal, and write_lifted undoes it.
      for (int t = 0; t < L; t++) slot[o + L - 1 - t] = row[o + t];
      o += L;
    }
  }
}

// The prime loop of one attempt.  1 when the lift succeeded, 0 when too
// many primes were refused in a row; *last receives the last prime drawn.
int prime_loop(dv_work *w, run_state *s, int64_t C, int T, dv_times *tm, bup_zp64 *conf, int *target_out,
               uint64_t *last) {
  const uint32_t lp = w->f4.learn_prime;
  int nvec = 0;
  for (int i = 0; i < w->nparts; i++)
    if (w->parts[i].active) nvec += w->parts[i].nfinal;
  bup_zp64_resize(conf, nvec, 0);
  int v = 0;
  for (int i = 0; i < w->nparts; i++) {
    const dv_kept *part = &w->parts[i];
    if (!part->active) continue;
    int64_t o = part->offset;
    for (int q = 0; q < part->nfinal; q++, v++) {
      const int L = part->final_terms[q];
      vec_zp64_resize(&conf->data[v], L, 0);
      // The image at the learn prime, laid out exactly like the queued rows, so the lift can
      // compare its candidates with it.
      for (int t = 0; t < L; t++) conf->data[v].data[L - 1 - t] = s->lpimg[o + t];
      o += L;
    }
  }
  mm_lift_init(&s->lift, conf, nvec, lp);
  // Set only once the lift is initialised, so that the clean-up does not clear an unmade one.
  s->lift_live = 1;
  int64_t img2size = 1;
  for (int i = 0; i < w->nparts; i++)
    if (w->parts[i].active && w->parts[i].trace && w->parts[i].nterms > img2size) img2size = w->parts[i].nterms;
  const int64_t imgsize = w->f4.basis_image_size > 0 ? w->f4.basis_image_size : 1;
  // T is both the number of threads and the number of primes in a batch: the images here are per
  // thread, the rows below per prime.
  s->img = (uint32_t *)checked_malloc((uint64_t)T * (uint64_t)imgsize, sizeof(uint32_t), "dv: images");
  s->img2 = (uint32_t *)checked_malloc((uint64_t)T * (uint64_t)img2size, sizeof(uint32_t), "dv: images");
  s->rows = (uint32_t *)checked_malloc((uint64_t)T * (uint64_t)C, sizeof(uint32_t), "dv: images");
  s->primes = (uint32_t *)checked_malloc((uint64_t)T, sizeof(uint32_t), "dv: images");
  s->ok = (int *)checked_malloc((uint64_t)T, sizeof(int), "dv: images");
  s->t2 = (double *)checked_malloc((uint64_t)T, sizeof(double), "dv: images");
  batch b;
  memset(&b, 0, sizeof b);
  b.w = w;
  b.primes = s->primes;
  b.rows = s->rows;
  b.C = C;
  b.ok = s->ok;
  b.img = s->img;
  b.imgsize = imgsize;
  b.img2 = s->img2;
  b.img2size = img2size;
  b.t2 = s->t2;
  gb_f4c_zp32_options(&b.opt, 1);
  // target is the total number of primes the lift should hold at its next attempt, not the number
  // still to add.
  int target = mm_next_block(0, 1);
  int in_row = 0;
  uint64_t p = lp;
  const int cap = lift_cap();
  for (;;) {
    for (int i = 0; i < T; i++) {
      // Primes are drawn one after the other by this thread, so the sequence does not depend on
      // how the pool schedules the work. It moves on from the learn prime.
      p = sarn_prime_next(p, dv_prime_fits, &w->f4.system);
      s->primes[i] = (uint32_t)p;
      s->t2[i] = 0;
    }
    *last = p;
    double t0 = sarn_clock();
    sarn_failure_init(&b.fail);
    sarn_threads_for(T, T, one_prime, &b);
    sarn_threads_release_heaps();
    // Errors from the workers come first; after one, the ok flags of this batch mean nothing.
    sarn_failure_rethrow(&b.fail);
    tm->apply += sarn_clock() - t0;
    for (int i = 0; i < T; i++) tm->trace2 += s->t2[i];
    tm->primes += T;
    for (int i = 0; i < T; i++) {
      if (s->ok[i]) {
        // Rows are queued in the order the primes were drawn, not in the order the threads
        // finished.
        queue_row(&s->lift, w, s->primes[i], s->rows + (int64_t)i * C);
        // Only an unbroken run of refusals counts, and the run may extend over several batches.
        in_row = 0;
      } else {
        in_row++;
        tm->refused++;
      }
    }
    t0 = sarn_clock();
    bool tried = false, done = false;
    // Only the missing rows are flushed. With target 4, no prime in the lift and 10 rows queued, 4
    // are flushed and 6 wait for the next step.
    if (s->lift.qcount >= target - s->lift.nprimes) {
      mm_lift_flush(&s->lift, target - s->lift.nprimes, T);
      tried = true;
      done = mm_lift_try(&s->lift, T);
      while (!done) {
        const int step = mm_next_block(target, 1);
        target += step;
        // The target has already been raised, so stopping here makes the next batch collect
        // towards the larger goal. While enough rows are waiting, the loop tries again without new
        // primes.
        if (s->lift.qcount < step) break;
        mm_lift_flush(&s->lift, step, T);
        done = mm_lift_try(&s->lift, T);
      }
    }
    tm->lift += sarn_clock() - t0;
    *target_out = target;
    // A success ends the attempt whatever else this batch did.
    if (done) return 1;
    if (in_row > sarn::DV_REFUSALS_IN_ROW) {
      if (sarn_alg_verbose > 0) sarn_printf("dv: %d primes refused in a row: learning again\n", in_row);
      return 0;
    }
    // After a failed try, target is already the next goal, so the error comes as soon as that goal
    // would pass the cap.
    if (tried && target > cap) sarn_raise(SARN_EPRIME, "dv: the lift did not end with %d primes", cap);
  }
}

// ---- the result ----

void write_unit(polys_bz *ideal, int nv) {
  const int one = 1;
  polys_bz_init(ideal, nv, 1, &one);
  if (nv > 0) memset(ideal->exps.data, 0, sizeof(int) * (size_t)nv);
  mpz_set_ui(&ideal->coeffs.data[0], 1);
}

void write_zero(polys_bz *ideal, int nv) {
  const int none = 0;
  polys_bz_init(ideal, nv, 0, &none);
}

// The lifted polynomials of an active part, each primitive with a positive
// leading coefficient; *vec is the part's first lift vector.
void write_lifted(polys_bz *ideal, const dv_kept *part, const mm_lift *lift, int *vec) {
  const int nv = part->kept.nvars;
  polys_bz_init(ideal, nv, part->nfinal, part->final_terms);
  int64_t total = 0;
  for (int q = 0; q < part->nfinal; q++) total += part->final_terms[q];
  if (nv > 0) memcpy(ideal->exps.data, part->final_exps, sizeof(int) * (size_t)(total * nv));
  dup_bz P;
  vec_bz_init(&P);
  mpz_t q, g;
  mpz_init(q);
  mpz_init(g);
  int64_t at = 0;
  // vec runs on from part to part, matching the order in which prime_loop numbered the vectors.
  for (int j = 0; j < part->nfinal; j++, (*vec)++) {
    const int L = part->final_terms[j];
    lift_vector(&P, q, lift, *vec);
    mpz_set_ui(g, 0);
    // The gcd starts from 0, since gcd(0, c) is |c|. For P = (4, -6), lowest coefficient first, it
    // is 2 and the top is negative, so the result is 3, -2 in the order of the exponents.
    for (int t = 0; t < P.dim; t++) mpz_gcd(g, g, &P.data[t]);
    const bool neg = P.dim > 0 && mpz_sgn(&P.data[P.dim - 1]) < 0;
    for (int t = 0; t < L; t++) {
      bz *c = &ideal->coeffs.data[at + t];
      const int e = L - 1 - t;
      // P may be shorter than the term list; a position beyond its length has coefficient 0, yet
      // its term is still written.
      if (e >= P.dim) {
        mpz_set_ui(c, 0);
        continue;
      }
      // A content of 1 needs no division, and a content of 0, when P has no nonzero coefficient,
      // must not be divided by.
      if (mpz_cmp_ui(g, 1) > 0)
        mpz_divexact(c, &P.data[e], g);
      else
        mpz_set(c, &P.data[e]);
      if (neg) mpz_neg(c, c);
    }
    at += L;
  }
  mpz_clear(g);
  mpz_clear(q);
  vec_bz_clear(&P);
}

void coefficient_bits(const dv_qq *out, dv_times *tm) {
  tm->max_bits = 0;
  tm->total_bits = 0;
  for (int i = 0; i < out->nideals; i++) {
    const polys_bz *s = &out->ideals[i];
    for (int t = 0; t < s->offsets.data[s->npolys]; t++) {
      const bz *c = &s->coeffs.data[t];
      // Zero is counted as 0 bits here, while mpz_sizeinbase would report 1.
      const int b = mpz_sgn(c) ? (int)mpz_sizeinbase(c, 2) : 0;
      if (b > tm->max_bits) tm->max_bits = b;
      tm->total_bits += b;
    }
  }
}

void report(const dv_times *tm) {
  if (sarn_alg_verbose < 2) return;
  sarn_printf("dv: learn %.3f s + %.3f s, apply %.3f s (%d primes, %d refused), lift %.3f s, total %.3f s\n", tm->learn,
              tm->kept, tm->apply, tm->primes, tm->refused, tm->lift, tm->total);
  sarn_printf(
      "dv: %s; kept %d polynomials, %d terms; lifted %d polynomials, %d terms; applies of trace 2 %.3f s; "
      "coefficients of at most %d bits, %.0f in all\n",
      tm->reduce ? "reduced" : "not reduced", tm->kept_polys, tm->kept_terms, tm->lifted_polys, tm->lifted_terms,
      tm->trace2, tm->max_bits, tm->total_bits);
}

}  // namespace

extern "C" {

// A prime is acceptable when no coefficient vanishes modulo it, so each term of the input stays
// present. A coefficient 15 rules out 3 and 5.
int dv_prime_fits(uint64_t p, void *data) {
  const polys_bz *s = (const polys_bz *)data;
  const int64_t T = s->npolys > 0 ? s->offsets.data[s->npolys] : 0;
  for (int64_t t = 0; t < T; t++) {
    const bz *c = &s->coeffs.data[t];
    // unsigned long may have only 32 bits, so larger primes take the route with a 64-bit modulus.
    const uint64_t r = p < (UINT64_C(1) << 32) ? (uint64_t)mpz_fdiv_ui(c, (unsigned long)p) : bz_mod_ui(c, p);
    if (r == 0) return 0;
  }
  return 1;
}

int dv_zerodim_from_basis(const polys_zp32 *basis, int k) {
  const int n = basis->nvars;
  if (k < 1 || k > n) return 0;
  int pure = 0;
  uint64_t seen_lo = 0;  // for k <= 64
  // Up to 64 block variables fit in one word of flags; a larger block gets an array.
  int *seen = k > 64 ? heap_ints(k) : nullptr;
  if (seen) memset(seen, 0, sizeof(int) * (size_t)k);
  bool ok = true;
  for (int b = 0; b < basis->npolys && ok; b++) {
    const int *lead = basis->exps.data + (int64_t)basis->offsets.data[b] * n;
    int nz = 0, at = -1;
    for (int v = 0; v < k; v++)
      if (lead[v] > 0) {
        nz++;
        at = v;
      }
    // A leading monomial without any block variable settles the answer as no, whatever the others
    // are.
    if (nz == 0) ok = false;
    if (nz != 1) continue;
    // Each variable counts once, however many pure powers it has. With k = 2, block parts x^2, x
    // y, y^3 give 2 and the answer yes; x^2 and x y alone give 1 and no.
    const bool fresh = seen ? !seen[at] : !((seen_lo >> at) & 1);
    if (!fresh) continue;
    if (seen)
      seen[at] = 1;
    else
      seen_lo |= UINT64_C(1) << at;
    pure++;
  }
  if (seen) vemo_free(seen, sarn_default_heap());
  return ok && pure == k;
}

void dv_kept_clear(dv_kept *part) {
  free(part->terms);
  free(part->index);
  // kept is a member by value, so a flag rather than a pointer records whether it was initialised.
  if (part->kept_built) polys_bz_clear(&part->kept);
  f4_input_free(part->input);
  f4_trace_free_zp32(part->trace);
  free(part->final_terms);
  free(part->final_exps);
  memset(part, 0, sizeof *part);
}

void dv_test_refuse(int n) { __atomic_store_n(&g_refuse, n, __ATOMIC_RELAXED); }
void dv_test_lift_cap(int cap) { __atomic_store_n(&g_cap, cap > 0 ? cap : 0, __ATOMIC_RELAXED); }

void dv_run(dv_qq *out, dv_work **work, const polys_bz *sys, int k, int mode, int threads) {
  const double t_start = sarn_clock();
  dv_qq_init(out);
  const int n = sys->nvars;
  // k < n leaves at least one variable in the result; k = 0 is accepted for elimination only.
  if (n < 1 || k < 0 || k >= n || (mode == DV_MODE_INFINITY && k < 1))
    sarn_raise(SARN_EINPUT, "dv: %d variables to eliminate out of %d", k, n);
  out->nvars = n - k;
  const int T = threads < 1 ? (SARN_NB_THREADS > 0 ? SARN_NB_THREADS : 1) : threads;
  // The record is zeroed and handed to the caller before later steps can raise, so dv_work_clear
  // can release a run that stopped half-way.
  dv_work *w = (dv_work *)calloc(1, sizeof(dv_work));
  if (!w) sarn_raise(SARN_ENOMEM, "dv: work");
  *work = w;
  // Read once, so that a change of the setting during the run cannot mix the two kinds of parts.
  w->reduce = __atomic_load_n(&g_reduce, __ATOMIC_RELAXED);
  dv_times tm;
  memset(&tm, 0, sizeof tm);
  tm.reduce = w->reduce;

  polys_bz homog;
  homogenise(&homog, sys);
  // Every input polynomial was zero, so there is nothing to learn: the elimination ideal is zero,
  // and the other mode answers that the system is not zero-dimensional.
  if (homog.npolys == 0) {
    polys_bz_clear(&homog);
    if (mode == DV_MODE_INFINITY) {
      out->zerodim = 0;
    } else {
      out->ideals = (polys_bz *)sarn_heap_alloc(sizeof(polys_bz));
      write_zero(&out->ideals[0], n - k);
      out->nideals = 1;
    }
    tm.total = sarn_clock() - t_start;
    last_times = tm;
    return;
  }
  const int built = gb_f4c_zp32_init_order(&w->f4, &homog, k);
  polys_bz_clear(&homog);
  if (built != 1) sarn_raise(built, "dv: %s", sarn_last_error_msg());
  // Tells dv_work_clear that f4 has something to clear.
  w->built = 1;
  polys_bz *fsys = &w->f4.system;

  run_state s;
  // Zeroed before the clean-up is registered, since state_cleanup frees whatever pointers it
  // finds.
  memset(&s, 0, sizeof s);
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, state_cleanup, &s);
  bup_zp64 conf;
  bup_zp64_init(&conf);

  uint64_t p = sarn_prime_next(UINT64_C(1) << sarn::DV_LEARN_BITS, dv_prime_fits, fsys);
  bool block_retried = false;
  int attempt = 0, target = 0;
  int64_t C = 0;
  for (;;) {
    double t0 = sarn_clock();
    polys_zp32 basis;
    const int learnt = gb_f4c_zp32_learn_at(&w->f4, &basis, (uint32_t)p);
    if (learnt != 1) sarn_raise(learnt, "dv: learn: %s", sarn_last_error_msg());
    // The prime is read back from the learnt system rather than assumed to be p.
    const uint32_t lp = w->f4.learn_prime;
    tm.basis_terms = w->f4.basis_image_size;
    if (mode == DV_MODE_INFINITY && !dv_zerodim_from_basis(&basis, k)) {
      polys_zp32_clear(&basis);
      tm.learn += sarn_clock() - t0;
      // A negative answer at one prime may be due to that prime, so it stands only when a second
      // learning agrees. This repeat does not count as an attempt.
      if (block_retried) {
        out->zerodim = 0;
        sarn_cleanup_pop(&cl);
        state_cleanup(&s);
        bup_zp64_clear(&conf);
        tm.total = sarn_clock() - t_start;
        last_times = tm;
        report(&tm);
        return;
      }
      block_retried = true;
      p = sarn_prime_next(sarn_prime_below(lp), dv_prime_fits, fsys);
      continue;
    }
    tm.learn += sarn_clock() - t0;
    t0 = sarn_clock();
    C = make_parts(w, &s, &basis, k, mode, &tm);
    polys_zp32_clear(&basis);
    tm.kept += sarn_clock() - t0;
    attempt++;
    // No active part means that every ideal is zero or the unit ideal, so there is nothing to
    // lift.
    if (C == 0) break;
    uint64_t last = lp;
    if (prime_loop(w, &s, C, T, &tm, &conf, &target, &last)) break;
    // The trace did not carry over to the other primes, so everything derived from it goes before
    // learning again: buffers, images and parts.
    state_free_loop(&s);
    free(s.lpimg);
    s.lpimg = nullptr;
    // Reset together with the pointer, because push_images trusts the capacity when it decides
    // whether to allocate.
    s.lpcap = 0;
    free_parts(w);
    if (attempt >= sarn::DV_LEARN_ATTEMPTS) sarn_raise(SARN_EPRIME, "dv: no learn prime could be validated");
    // Goes on from the last prime drawn, so the next learning does not reuse a prime of the failed
    // attempt.
    p = sarn_prime_next(last, dv_prime_fits, fsys);
  }

  out->nideals = w->nparts;
  out->ideals = (polys_bz *)sarn_heap_alloc(sizeof(polys_bz) * (size_t)w->nparts);
  int vec = 0;
  for (int i = 0; i < w->nparts; i++) {
    const dv_kept *part = &w->parts[i];
    if (part->unit)
      write_unit(&out->ideals[i], n - k);
    else if (part->active)
      write_lifted(&out->ideals[i], part, &s.lift, &vec);
    else
      write_zero(&out->ideals[i], n - k);
  }
  // The primes of the lift plus the learn prime; without a lift, the learn prime alone.
  out->nprimes = C > 0 ? target + 1 : 1;
  // Only now can the state go, because write_lifted reads its lift. The clean-up is popped first
  // so that it runs once.
  sarn_cleanup_pop(&cl);
  state_cleanup(&s);
  bup_zp64_clear(&conf);
  coefficient_bits(out, &tm);
  tm.total = sarn_clock() - t_start;
  last_times = tm;
  report(&tm);
}

SARN_EXPORT void dv_qq_eliminate(dv_qq *out, dv_work **work, const polys_bz *sys, int k, int threads) {
  dv_run(out, work, sys, k, DV_MODE_ELIMINATE, threads);
}

SARN_EXPORT void dv_qq_infinity(dv_qq *out, dv_work **work, const polys_bz *sys, int k, int threads) {
  dv_run(out, work, sys, k, DV_MODE_INFINITY, threads);
}

SARN_EXPORT void dv_qq_saturate(dv_qq *out, dv_work **work, const polys_bz *sys, const polys_bz *g, int k,
                                int threads) {
  // Initialised before the checks, so that out can be cleared even when they raise.
  dv_qq_init(out);
  const int n = sys->nvars;
  if (!g || g->npolys < 1 || g->nvars != n) sarn_raise(SARN_EINPUT, "dv: saturation: no polynomial in %d variables", n);
  // T is always eliminated: k = -1 would keep it among the variables.
  if (n < 1 || k < 0 || k >= n) sarn_raise(SARN_EINPUT, "dv: %d variables to eliminate out of %d", k, n);
  polys_bz ext;
  saturation_system(&ext, sys, g);
  // T is the first variable and is eliminated with the k others. Eliminating it from the system
  // with T g - 1 added yields the saturation by g. Only the first polynomial of g is used.
  dv_run(out, work, &ext, k + 1, DV_MODE_ELIMINATE, threads);
  polys_bz_clear(&ext);
}

SARN_EXPORT void dv_qq_init(dv_qq *out) {
  out->nvars = 0;
  out->nideals = 0;
  out->ideals = nullptr;
  // Stays 1 unless a run in infinity mode finds otherwise; elimination does not change it.
  out->zerodim = 1;
  out->nprimes = 0;
}

SARN_EXPORT void dv_qq_clear(dv_qq *out) {
  for (int i = 0; i < out->nideals; i++) polys_bz_clear(&out->ideals[i]);
  // The array came from the default heap of the thread that ran the elimination. A heap ignores
  // foreign blocks, so the result should be cleared on that thread.
  if (out->ideals) vemo_free(out->ideals, sarn_default_heap());
  memset(out, 0, sizeof *out);
}

SARN_EXPORT void dv_work_clear(dv_work **work) {
  // Accepts a null pointer as well as an already cleared one, since the caller's pointer is reset
  // below.
  if (!work || !*work) return;
  dv_work *w = *work;
  free_parts(w);
  if (w->built) gb_f4c_zp32_clear(&w->f4);
  free(w);
  *work = nullptr;
}

SARN_EXPORT int dv_qq_set_reduce(int flag) {
  // Any nonzero flag is stored as 1. The new setting applies to runs that start afterwards.
  const int v = flag != 0;
  __atomic_store_n(&g_reduce, v, __ATOMIC_RELAXED);
  return v;
}

SARN_EXPORT int dv_qq_reduce(void) { return __atomic_load_n(&g_reduce, __ATOMIC_RELAXED); }

SARN_EXPORT void dv_qq_last_times(dv_times *out) { *out = last_times; }

}  // extern "C"
