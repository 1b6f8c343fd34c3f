// Krylov sequences on the table: minimal polynomials, bivariate levels and
// characteristic polynomials (quotient/krylov.h).
#include "quotient/krylov.h"

#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "poly/dup_zp.h"
#include "quotient/check_impl.h"
#include "quotient/mulop_impl.h"
#include "quotient/rur_steps_impl.h"
#include "quotient/table_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"
#include "types/primes.h"

// The kernels of lanes_impl.h are placed in the namespace named here, so the define must come
// before that include and match the using directive below.
#define FG_NS krylov_lanes
#include "quotient/lanes_impl.h"

namespace {

using namespace krylov_lanes;

constexpr char MISSING_OPERATOR[] = "assembling the operator on an incomplete table";
constexpr char MISSING_LEVEL_ROW[] = "bivariate basis: the table is missing a row (variable %d)";
constexpr char CHARPOLY_DEGREE[] = "characteristic polynomial: degree %d in a quotient of dimension %u";

// Rows reduced together in one pass over the scratch.
constexpr int BATCH = 4;

// A request for zero bytes becomes one of 8, so callers can size blocks from counts that may be 0.
void *heap_alloc(uint64_t bytes) { return vemo_alloc((uint32_t)(bytes > 0 ? bytes : 8), sarn_default_heap()); }
void heap_free(void *p) {
  if (p) vemo_free(p, sarn_default_heap());
}

vec_zp32 *new_vec_array(int n) {
  vec_zp32 *a = (vec_zp32 *)heap_alloc((uint64_t)n * sizeof(vec_zp32));
  for (int i = 0; i < n; i++) vec_zp32_init(&a[i]);
  return a;
}

// A vector of D + 1 zero residues.
void zero_vector(vec_zp32 *v, int D) {
  vec_zp32_init2(v, D + 1);
  memset(v->data, 0, (size_t)(D + 1) * sizeof(uint32_t));
}

// Zero is kept apart because p - 0 would be p, which is not a residue in [0, p).
inline uint32_t neg(uint32_t x, uint32_t p) { return x ? p - x : 0; }

// The first column c in [from, D) with u at c non-zero (entry c + 1), or D.
int first_nonzero(const uint32_t *u, int from, int D) {
  for (int c = from; c < D; c++)
    if (u[c + 1]) return c;
  return D;
}

// Reduces u (D + 1 entries, column 0 negated) against the echelon of k with
// the scratch s (D + 1 words); returns the new pivot column, or D when u
// depends on the echelon.  Column c is entry c + 1 of u, s and every row.
int reduce_body(const krylov_zp32 *k, uint32_t *u, uint64_t *s, const zp32_mod *mod) {
  // In the sweep an eliminated pivot column ends up holding the multiplier of its row instead of
  // the zero it would reach. So u finishes with the combination of earlier sources left of its
  // pivot and ordinary residues from the pivot on. Stored rows have the same layout, which is why
  // adding a row also updates the multipliers in columns already passed.
  const int D = k->dim, span = k->span;
  const uint32_t p = mod->p;
  const vec_zp32 *rows = k->rows;
  // Column 0 is skipped because the vector of 1 has no stored row: the caller's negation of that
  // entry already is its multiplier.
  int c = 1;
  while (c < span && u[c + 1] == 0) c++;
  // No column from span on has a row, so nothing can be eliminated there: the first non-zero entry
  // is the new pivot, and none at all means dependence.
  if (c >= span) return first_nonzero(u, span, D);
  // The first non-zero column is already free, so u is its own reduced form and the scratch need
  // not be loaded.
  if (rows[c].dim == 0) return c;
  for (int e = 0; e <= D; e++) s[e] = u[e];
  uint64_t counter = 0;
  const uint64_t bound = mod->acc_bound;
  while (c < span) {
    const uint32_t v0 = fg_reduce(s[c + 1], mod);
    s[c + 1] = v0;
    // A zero needs no row now, but if the column is a pivot, rows further right may still add
    // their recorded multipliers to it.
    if (v0 == 0) {
      c++;
      continue;
    }
    if (rows[c].dim == 0) {
      // The sweep stops at the first free column with a non-zero value. Entries to its right may
      // still be non-zero at other pivots; a later sweep that uses this row clears them when it
      // gets there.
      zp32_acc_reduce_to(s, u, D + 1, mod);
      return c;
    }
    // The batch: consecutive columns with a row whose value, updated exactly
    // by the batch's earlier multipliers, is non-zero.
    const uint32_t *row[BATCH];
    uint32_t mu[BATCH];
    row[0] = rows[c].data;
    // Rows are normalised to 1 at their pivot, so p - v0 cancels the value: with p = 7 and v0 = 3
    // the multiplier is 4, and 3 + 4 * 1 = 7 is 0 modulo p.
    mu[0] = p - v0;
    int n = 1;
    while (n < BATCH && c + n < span && rows[c + n].dim != 0) {
      const int e = c + n + 1;
      uint64_t x = fg_reduce(s[e], mod);
      for (int i = 0; i < n; i++) x += (uint64_t)mu[i] * row[i][e];
      const uint32_t v = fg_reduce(x, mod);
      // The column would need no row, so the batch ends before it; once s is updated, the main
      // loop meets the same zero and steps over it.
      if (v == 0) break;
      row[n] = rows[c + n].data;
      mu[n] = p - v;
      n++;
    }
    // The counter bounds how many products an entry of s has absorbed since the last fold. With a
    // bound of 10, a counter of 8 and a batch of 3, the scratch is folded first and the count
    // restarts at 3, for the batch about to be added.
    if (counter + (uint64_t)n > bound) {
      fg_fold_range(s, (size_t)D + 1, mod);
      counter = (uint64_t)n;
    } else {
      counter += (uint64_t)n;
    }
    uint32_t m4[BATCH];
    const uint32_t *r4[BATCH];
    for (int i = 0; i < BATCH; i++) {
      // A short batch is padded with its first row and multiplier 0, so the four-row kernel reads
      // valid memory and the extra lanes add nothing.
      r4[i] = i < n ? row[i] : row[0];
      m4[i] = i < n ? mu[i] : 0;
    }
    // Entries 0 .. c (columns left of the batch) and those after its last
    // column; entry 0 of every row is 0.
    fg_addmul4_l1(s, r4[0], r4[1], r4[2], r4[3], &m4[0], &m4[1], &m4[2], &m4[3], 0, (size_t)c + 1);
    fg_addmul4_l1(s, r4[0], r4[1], r4[2], r4[3], &m4[0], &m4[1], &m4[2], &m4[3], (size_t)(c + n + 1), (size_t)D + 1);
    // The batch columns: their multipliers plus the later batch rows there.
    for (int i = 0; i < n; i++) {
      const int e = c + i + 1;
      // The old value and the multipliers up to the column's own cancel to 0, so s restarts from
      // mu[i]. Later batch rows hold their own recorded multipliers in this column and add them:
      // with p = 7, multipliers 4 and 5 and an entry 3 in the second row, the first column becomes
      // 4 + 5 * 3 = 19, that is 5.
      uint64_t x = mu[i];
      for (int j = i + 1; j < n; j++) x += (uint64_t)mu[j] * row[j][e];
      s[e] = x;
    }
    c += n;
  }
  zp32_acc_reduce_to(s, u, D + 1, mod);
  // Every column below span has been swept and now holds only multipliers, so just the columns
  // from span on can supply a pivot.
  return first_nonzero(u, span, D);
}

int reduce(const krylov_zp32 *k, uint32_t *u, uint64_t *s, const zp32_mod *mod) {
  rur_step step = rur_step_begin();
  const int c = reduce_body(k, u, s, mod);
  rur_step_end(&step, RUR_STEP_ELIM);
  return c;
}

// Installs u as the row of pivot column c for source src, normalised.
void install(krylov_zp32 *k, const uint32_t *u, int c, int src, const zp32_mod *mod) {
  // Column c must not have a row yet and u must be non-zero there; a pivot returned by the
  // reduction satisfies both as long as it is below D.
  const int D = k->dim;
  vec_zp32 *r = &k->rows[c];
  vec_zp32_init2(r, D + 1);
  memcpy(r->data, u, (size_t)(D + 1) * sizeof(uint32_t));
  if (c + 1 > k->span) k->span = c + 1;
  k->pivot_of.data[src] = c;
  const uint32_t piv = u[c + 1];
  const uint32_t inv = (uint32_t)sarn_inv_mod_ui(piv, mod->p);
  // The inverse is kept after scaling because the stored row is inv times the source vector plus
  // its combination; a multiplier of the row must be multiplied by inv again to become a
  // coefficient of the source.
  k->pivinv.data[c] = inv;
  if (piv != 1)
    for (int e = 0; e <= D; e++) r->data[e] = (uint32_t)((uint64_t)r->data[e] * inv % mod->p);
}

// The relation coefficient of source l in a fully reduced u.
inline uint32_t relation_coeff(const krylov_zp32 *k, const uint32_t *u, int l, const zp32_mod *mod) {
  // Example with p = 7: a source whose pivot value was 2 has pivinv 4. If a later sweep leaves the
  // multiplier 6 in its column, the source's coefficient is 6 * 4 = 24, that is 3.
  const int c = k->pivot_of.data[l];
  return fg_reduce((uint64_t)u[c + 1] * k->pivinv.data[c], mod);
}

void record_empty(krylov_zp32 *k) {
  k->dim = 0;
  vec_zp32_init(&k->minpoly);
  k->rows = nullptr;
  vec_intgr_init(&k->pivot_of);
  vec_zp32_init(&k->pivinv);
  k->vectors = nullptr;
  k->count = 0;
  k->span = 0;
}

// The minimal polynomial of x_v, within the work bound when bound > 0; 1 when
// done, 0 when it gave up (k is then empty and the heap back where it was).
int first_variable(krylov_zp32 *k, table_zp32 *t, int v, int bound) {
  const quotient *q = t->quotient;
  QUOTIENT_CHECK(v >= 0 && v < q->nvars);
  const int D = q->dim;
  const zp32_mod *mod = &t->mod;
  const uint32_t p = mod->p;
  vemo_heap *h = sarn_default_heap();
  // The mark lets the bounded run drop everything it allocated at once; each return path removes
  // it again.
  mark_heap(h);
  k->dim = D;
  vec_zp32_init(&k->minpoly);
  k->rows = new_vec_array(D + 1);
  k->vectors = new_vec_array(D + 1);
  vec_intgr_init2(&k->pivot_of, D + 1);
  vec_zp32_init2(&k->pivinv, D + 1);
  // Source 0 is the vector of 1 in column 0 with factor 1, and it is never installed, so these
  // defaults are its real entries. Those of other sources are overwritten when their rows are
  // installed.
  for (int i = 0; i <= D; i++) {
    k->pivot_of.data[i] = i;
    k->pivinv.data[i] = 1;
  }
  k->count = 2;
  k->span = 0;

  zero_vector(&k->vectors[0], D);
  k->vectors[0].data[1] = 1;
  int len = 0;
  const uint32_t *xrow = table_zp32_var_row(t, v, &len);
  if (len == 0) sarn_raise(SARN_EINTERNAL, MISSING_OPERATOR);
  zero_vector(&k->vectors[1], D);
  uint32_t *w1 = k->vectors[1].data;
  // A row is either a single column number, when the product is itself a normal monomial, or a run
  // of residues; the entries past its length stay 0 from zero_vector.
  if (table_row_is_position(len, D))
    w1[xrow[0] + 1] = 1;
  else
    memcpy(w1 + 1, xrow, (size_t)len * sizeof(uint32_t));

  const int c1 = first_nonzero(w1, 1, D);
  if (c1 == D) {
    // x_v is the constant a = w1[1].
    vec_zp32_init2(&k->minpoly, 1);
    // The leading 1 is not stored, so X - a is the single coefficient -a, and the count of 1 is
    // its degree.
    k->minpoly.data[0] = neg(w1[1], p);
    vec_zp32_clear(&k->vectors[1]);
    k->count = 1;
    k->span = 1;
    unmark_heap(h);
    return 1;
  }
  uint32_t *u = (uint32_t *)heap_alloc((uint64_t)(D + 1) * sizeof(uint32_t));
  uint64_t *s = (uint64_t *)heap_alloc((uint64_t)(D + 1) * sizeof(uint64_t));
  memcpy(u, w1, (size_t)(D + 1) * sizeof(uint32_t));
  // Column 0 is negated in u only; the vectors keep the true entry because they are multiplied
  // again.
  u[1] = neg(u[1], p);
  install(k, u, c1, 1, mod);

  mulop_zp32 op;
  mulop_zp32_assemble(&op, t, v);
  mulop_zp32_shape(&sarn_mulop_last_shape, &op);
  // The budget is 2 D entries / bound: with D = 100, 500 operator entries and a bound of 4 it is
  // 25000. It is used only when bound is positive, and a larger bound gives up sooner.
  const uint64_t budget = bound > 0 ? 2 * (uint64_t)D * (uint64_t)sarn_mulop_last_shape.entries / (uint64_t)bound : 0;
  uint64_t cost = 0, step = 2 * (uint64_t)(D + 1);
  for (int hh = 2;; hh++) {
    const uint32_t *prev = k->vectors[hh - 1].data;
    if (bound > 0) {
      // step equals hh (D + 1) here, a cost for the elimination that grows with the number of
      // rows. The product is charged its single entries plus the length of each dense column that
      // meets a non-zero entry of the previous vector.
      cost += step + (uint64_t)op.nsingle;
      for (int c = 0; c < op.ndense; c++)
        if (prev[op.dense_col.data[c] + 1]) cost += (uint64_t)op.dense_len.data[c];
      if (cost > budget) {
        // Going back to the mark releases the record's arrays, the operator and the scratch
        // together, so none of them may be cleared separately; record_empty then drops the stale
        // pointers.
        restore_heap(h);
        unmark_heap(h);
        record_empty(k);
        return 0;
      }
    }
    zero_vector(&k->vectors[hh], D);
    uint32_t *wh = k->vectors[hh].data;
    // Each vector is the previous unreduced one times x_v, so vector hh is x_v^hh and source
    // numbers are exponents. D + 1 vectors in dimension D are dependent, so the loop ends by hh =
    // D, within the arrays.
    mulop_zp32_apply(wh + 1, &op, prev + 1, t);
    memcpy(u, wh, (size_t)(D + 1) * sizeof(uint32_t));
    u[1] = neg(u[1], p);
    const int c = reduce(k, u, s, mod);
    if (c == D) {
      vec_zp32_init2(&k->minpoly, hh);
      // The relation reads x_v^hh + sum of coefficient j times x_v^j = 0, with the leading 1
      // implied. Example with p = 7, D = 2 and x^2 = 3 + 2x: u starts as (4, 2), the row of x has
      // multiplier 5, and u becomes (4, 5), giving X^2 + 5X + 4.
      for (int j = 0; j < hh; j++) k->minpoly.data[j] = relation_coeff(k, u, j, mod);
      // The dependent vector is dropped, so vectors 0 .. count - 1 are a basis of the powers of
      // x_v.
      vec_zp32_clear(&k->vectors[hh]);
      k->count = hh;
      mulop_zp32_clear(&op);
      heap_free(s);
      heap_free(u);
      unmark_heap(h);
      return 1;
    }
    k->count = hh + 1;
    step += (uint64_t)(D + 1);
    install(k, u, c, hh, mod);
  }
}

// ---------------------------------------------------------------------------
// Bivariate levels.

// The state of one run of the levels (plain data on the heap).
struct levels {
  int D;
  int next;          // next source number
  // Source l stands for t^pa[l] y^pb[l], where t is the variable of the Krylov record and y
  // multiplication by x_w.
  int *pa, *pb;      // per source, its exponents of t and y
  // Frontier vectors are unreduced and ordered by increasing exponent of t from 0 without gaps;
  // stopping a level at its first dependence relies on this.
  uint32_t **front;  // frontier vectors (D + 1 entries)
  int *fa, *fb;      // their pairs
  int nfront;
  uint32_t **nfront_v;
  int *na, *nb;
  int nnext;
  // Used to find the pivots of the current level's rows and to remove the levels' rows at the end.
  int *installed;  // pivot columns installed by the levels, in order
  int ninstalled;
  uint32_t *u;
  uint64_t *s;
};

void append_generator(bivlex_zp32 *out, int *cap, const krylov_zp32 *k, const levels *L, const uint32_t *u, int a,
                      int b, const zp32_mod *mod) {
  if (out->ngens == *cap) {
    const int nc = *cap ? 2 * *cap : 4;
    bup_zp32 *g = (bup_zp32 *)heap_alloc((uint64_t)nc * sizeof(bup_zp32));
    // The generators move as plain structs, so the old array is freed without clearing the
    // elements, whose storage now belongs to the new one.
    if (out->ngens) memcpy(g, out->gens, (size_t)out->ngens * sizeof(bup_zp32));
    heap_free(out->gens);
    out->gens = g;
    *cap = nc;
  }
  bup_zp32 *g = &out->gens[out->ngens];
  bup_zp32_init2(g, b + 1);
  const uint32_t one = 1;
  // The leading term t^a y^b has coefficient 1 and is not itself a source; the loop below adds the
  // lower terms from the relation left in u.
  dup_zp32_set_coeff(&g->data[b], a, &one);
  for (int l = 0; l < L->next; l++) {
    const uint32_t e = relation_coeff(k, u, l, mod);
    if (e == 0) continue;
    dup_zp32 *coef = &g->data[L->pb[l]];
    uint32_t x = e;
    // An entry within the current length is added to, not replaced, so what the coefficient
    // polynomial already holds there survives.
    if (L->pa[l] < coef->dim) x = (uint32_t)(((uint64_t)coef->data[L->pa[l]] + e) % mod->p);
    dup_zp32_set_coeff(coef, L->pa[l], &x);
  }
  for (int j = 0; j <= b; j++) dup_zp32_normalize(&g->data[j]);
  out->ngens++;
}

void biv_levels(bivlex_zp32 *out, bivrows_zp32 *cap_rows, table_zp32 *t, krylov_zp32 *k, int w, int keep) {
  rur_step step = rur_step_begin();
  const quotient *q = t->quotient;
  QUOTIENT_CHECK(w >= 0 && w < q->nvars);
  // The record must come from a finished first-variable run; one that gave up has count 0 and is
  // rejected.
  QUOTIENT_CHECK(k->dim == q->dim && k->count >= 1);
  (void)q;
  const int D = k->dim, d = k->count;
  const zp32_mod *mod = &t->mod;
  const uint32_t p = mod->p;
  // The outputs are overwritten without freeing earlier contents, so they must hold nothing on
  // entry.
  out->ngens = 0;
  out->var = w;
  out->gens = nullptr;
  int gen_cap = 0;
  if (cap_rows) {
    const int n = D > 0 ? D : 1;
    cap_rows->count = 0;
    cap_rows->rows = (uint32_t **)heap_alloc((uint64_t)n * sizeof(uint32_t *));
    cap_rows->prefix = (uint32_t **)heap_alloc((uint64_t)n * sizeof(uint32_t *));
    cap_rows->pivinv = (uint32_t *)heap_alloc((uint64_t)n * sizeof(uint32_t));
    vec_intgr_init(&cap_rows->per_level);
  }
  const int span0 = k->span;
  levels L;
  L.D = D;
  L.next = d;
  // Sources are independent vectors, so there are at most D of them, and a frontier is no longer
  // than that either; D + 2 slots suffice for all the lists.
  const uint64_t nsrc = (uint64_t)D + 2;
  L.pa = (int *)heap_alloc(nsrc * sizeof(int));
  L.pb = (int *)heap_alloc(nsrc * sizeof(int));
  L.front = (uint32_t **)heap_alloc(nsrc * sizeof(uint32_t *));
  L.fa = (int *)heap_alloc(nsrc * sizeof(int));
  L.fb = (int *)heap_alloc(nsrc * sizeof(int));
  L.nfront_v = (uint32_t **)heap_alloc(nsrc * sizeof(uint32_t *));
  L.na = (int *)heap_alloc(nsrc * sizeof(int));
  L.nb = (int *)heap_alloc(nsrc * sizeof(int));
  L.installed = (int *)heap_alloc(nsrc * sizeof(int));
  L.ninstalled = 0;
  L.u = (uint32_t *)heap_alloc((uint64_t)(D + 1) * sizeof(uint32_t));
  L.s = (uint64_t *)heap_alloc((uint64_t)(D + 1) * sizeof(uint64_t));
  for (int i = 0; i < d; i++) {
    L.pa[i] = i;
    L.pb[i] = 0;
    // The first frontier borrows the record's own vectors, which is why the first pass must not
    // free them.
    L.front[i] = k->vectors[i].data;
    L.fa[i] = i;
    L.fb[i] = 0;
  }
  L.nfront = d;
  uint32_t *u = L.u;
  bool krylov_front = true;  // the first frontier is the record's Krylov vectors
  for (;;) {
    L.nnext = 0;
    int level_rows = 0;
    const int level_first = cap_rows ? cap_rows->count : 0;
    for (int i = 0; i < L.nfront; i++) {
      uint32_t *g = (uint32_t *)heap_alloc((uint64_t)(D + 1) * sizeof(uint32_t));
      g[0] = 0;
      if (!table_zp32_mul_var(t, L.front[i] + 1, D, w, g + 1)) sarn_raise(SARN_EINTERNAL, MISSING_LEVEL_ROW, w + 1);
      // u is reduced in place while g stays as computed, since the next level multiplies g again.
      memcpy(u, g, (size_t)(D + 1) * sizeof(uint32_t));
      u[1] = neg(u[1], p);
      const int c = reduce(k, u, L.s, mod);
      const int a = L.fa[i], b = L.fb[i];
      if (c == D) {
        append_generator(out, &gen_cap, k, &L, u, a, b + 1, mod);
        heap_free(g);
        // Once t^a y^(b+1) depends on earlier sources, its multiples by t are leading multiples of
        // this generator, so the level stops. Example: from the frontier 1, t, t^2, if y and t y
        // are new and t^2 y is dependent, a generator with leading term t^2 y is added and the
        // next frontier is y, t y.
        break;
      }
      const int src = L.next++;
      L.pa[src] = a;
      L.pb[src] = b + 1;
      if (cap_rows) {
        // The transformation coefficients on the level's earlier rows, read
        // before the row is normalised.
        const int kk = level_rows;
        uint32_t *pre = (uint32_t *)heap_alloc((uint64_t)(kk > 0 ? kk : 1) * sizeof(uint32_t));
        pre[0] = 0;
        for (int l = 0; l < kk; l++) {
          const int cl = L.installed[L.ninstalled - kk + l];
          // Only columns left of the new pivot hold multipliers. An earlier row with its pivot to
          // the right was not used in this sweep, and u still has a plain residue there, so its
          // coefficient is 0.
          pre[l] = cl < c ? fg_reduce((uint64_t)u[cl + 1] * k->pivinv.data[cl], mod) : 0;
        }
        cap_rows->prefix[cap_rows->count] = pre;
      }
      install(k, u, c, src, mod);
      L.installed[L.ninstalled++] = c;
      if (cap_rows) {
        uint32_t *row = (uint32_t *)heap_alloc((uint64_t)(D + 1) * sizeof(uint32_t));
        // Entries 0 .. c would carry recorded multipliers, not parts of the reduced vector, so the
        // captured copy has zeros there and starts with the pivot 1.
        memset(row, 0, (size_t)(c + 1) * sizeof(uint32_t));
        memcpy(row + c + 1, k->rows[c].data + c + 1, (size_t)(D - c) * sizeof(uint32_t));
        cap_rows->rows[cap_rows->count] = row;
        cap_rows->pivinv[cap_rows->count] = k->pivinv.data[c];
        cap_rows->count++;
      }
      level_rows++;
      L.nfront_v[L.nnext] = g;
      L.na[L.nnext] = a;
      L.nb[L.nnext] = b + 1;
      L.nnext++;
    }
    if (cap_rows) {
      vec_intgr_fit(&cap_rows->per_level, cap_rows->per_level.dim + 1, 0);
      // A level that installs nothing is recorded too, so the last entry is 0 and the entries add
      // up to count.
      cap_rows->per_level.data[cap_rows->per_level.dim++] = cap_rows->count - level_first;
    }
    // The frontier vectors of the level just done (the Krylov vectors are the
    // record's) are no longer needed.
    if (!krylov_front)
      for (int i = 0; i < L.nfront; i++) heap_free(L.front[i]);
    krylov_front = false;
    // An empty frontier means the first product of the level, a pure power of y, was dependent;
    // its generator closes the staircase.
    if (L.nnext == 0) break;
    for (int i = 0; i < L.nnext; i++) {
      L.front[i] = L.nfront_v[i];
      L.fa[i] = L.na[i];
      L.fb[i] = L.nb[i];
    }
    L.nfront = L.nnext;
  }
  // Without keep the record returns to its Krylov rows alone, including the default pivot_of and
  // pivinv entries and the old span, so another variable can be run on it. With keep the extra
  // rows stay for krylov_zp32_chiech, while count still covers only the powers of x_v.
  if (!keep) {
    for (int i = L.ninstalled; i-- > 0;) {
      const int c = L.installed[i];
      vec_zp32_clear(&k->rows[c]);
      k->pivinv.data[c] = 1;
    }
    for (int src = d; src < L.next; src++) k->pivot_of.data[src] = src;
    k->span = span0;
  }
  heap_free(L.s);
  heap_free(L.u);
  heap_free(L.installed);
  heap_free(L.nb);
  heap_free(L.na);
  heap_free(L.nfront_v);
  heap_free(L.fb);
  heap_free(L.fa);
  heap_free(L.front);
  heap_free(L.pb);
  heap_free(L.pa);
  rur_step_end(&step, RUR_STEP_BIVLEX);
}

// ---------------------------------------------------------------------------
// Characteristic polynomials.

struct charpoly_ctx {
  zp32_product_fn fn;
  void *ctx;
  vec_zp32 *product;
  vec_zp32 *tmp;
  vec_intgr *degrees;
};

void charpoly_apply(void *c, int lanes, const uint32_t *in, uint32_t *out) {
  (void)lanes;
  // The fill passes input before output while the product function takes output first, so the
  // arguments are exchanged here.
  charpoly_ctx *cc = (charpoly_ctx *)c;
  cc->fn(cc->ctx, out, in);
}

int charpoly_close(void *c, const uint32_t *coeffs, int k) {
  charpoly_ctx *cc = (charpoly_ctx *)c;
  vec_zp32 f;
  // f is a view of the k + 1 coefficients owned by the fill, so it must not be cleared or grown.
  f.dim = f.alloc = k + 1;
  f.data = (uint32_t *)coeffs;
  dup_zp32_mul(cc->tmp, cc->product, &f);
  // The swap makes the new product current and keeps the old buffer as scratch for the next
  // factor.
  vec_zp32_swap(cc->tmp, cc->product);
  if (cc->degrees) {
    vec_intgr_fit(cc->degrees, cc->degrees->dim + 1, 0);
    cc->degrees->data[cc->degrees->dim++] = k;
  }
  return 0;
}

void chiech_release(void *ch) { chiech_zp32_free((chiech_zp32 *)ch); }

}  // namespace

extern "C" {

void krylov_zp32_first_variable(krylov_zp32 *k, table_zp32 *t, int v) {
  rur_step step = rur_step_begin();
  first_variable(k, t, v, 0);
  rur_step_end(&step, RUR_STEP_MINPOLY);
}

int krylov_zp32_first_variable_bounded(krylov_zp32 *k, table_zp32 *t, int v, int bound) {
  rur_step step = rur_step_begin();
  // A bound of 0 or less turns the work limit off, and the call then returns 1.
  const int r = first_variable(k, t, v, bound > 0 ? bound : 0);
  rur_step_end(&step, RUR_STEP_MINPOLY);
  return r;
}

void krylov_zp32_clear(krylov_zp32 *k) {
  if (k->rows) {
    // Both arrays have dim + 1 slots, unused ones still initialised, so dim must stay intact until
    // the loops are done.
    for (int i = 0; i <= k->dim; i++) vec_zp32_clear(&k->rows[i]);
    heap_free(k->rows);
  }
  if (k->vectors) {
    for (int i = 0; i <= k->dim; i++) vec_zp32_clear(&k->vectors[i]);
    heap_free(k->vectors);
  }
  vec_zp32_clear(&k->minpoly);
  vec_intgr_clear(&k->pivot_of);
  vec_zp32_clear(&k->pivinv);
  k->rows = nullptr;
  k->vectors = nullptr;
  k->dim = 0;
  k->count = 0;
  k->span = 0;
}

void krylov_zp32_biv_lex(bivlex_zp32 *out, table_zp32 *t, krylov_zp32 *k, int w) {
  biv_levels(out, nullptr, t, k, w, 0);
}

void krylov_zp32_biv_lex_keep(bivlex_zp32 *out, table_zp32 *t, krylov_zp32 *k, int w) {
  biv_levels(out, nullptr, t, k, w, 1);
}

void krylov_zp32_biv_lex_rows(bivlex_zp32 *out, bivrows_zp32 *rows, table_zp32 *t, krylov_zp32 *k, int w) {
  biv_levels(out, rows, t, k, w, 0);
}

void bivrows_zp32_clear(bivrows_zp32 *rows) {
  for (int i = 0; i < rows->count; i++) {
    heap_free(rows->rows[i]);
    heap_free(rows->prefix[i]);
  }
  heap_free(rows->rows);
  heap_free(rows->prefix);
  heap_free(rows->pivinv);
  rows->rows = nullptr;
  rows->prefix = nullptr;
  rows->pivinv = nullptr;
  rows->count = 0;
  vec_intgr_clear(&rows->per_level);
}

chiech_zp32 *krylov_zp32_chiech(const krylov_zp32 *k, const table_zp32 *t) {
  const int D = k->dim;
  QUOTIENT_CHECK(D >= 1);
  // Column order: 0, the pivot columns ascending, the other columns.
  uint32_t *perm = (uint32_t *)f4_malloc((uint64_t)D * sizeof(uint32_t));
  int r = 1;
  perm[0] = 0;
  // Every stored row counts as a pivot here, including those left by the keep variant of the
  // levels, not just the powers of x_v.
  for (int c = 1; c < D; c++)
    if (c < k->span && k->rows[c].dim != 0) perm[r++] = (uint32_t)c;
  int at = r;
  for (int c = 1; c < D; c++)
    if (!(c < k->span && k->rows[c].dim != 0)) perm[at++] = (uint32_t)c;
  uint32_t **seed = (uint32_t **)f4_malloc((uint64_t)r * sizeof(uint32_t *));
  seed[0] = (uint32_t *)f4_calloc((uint64_t)D, sizeof(uint32_t));
  seed[0][0] = 1;
  for (int i = 1; i < r; i++) {
    const int b = (int)perm[i];
    uint32_t *row = (uint32_t *)f4_malloc((uint64_t)(D - i) * sizeof(uint32_t));
    const uint32_t *src = k->rows[b].data;
    row[0] = 1;
    for (int pos = i + 1; pos < D; pos++) {
      const int col = (int)perm[pos];
      // Entries left of b are recorded multipliers and must not enter the seed. Example with D = 5
      // and pivots 2 and 4: the order is 0, 2, 4, 1, 3, and the row of pivot 4 has length 3 with
      // values 1, 0, 0, because columns 1 and 3 lie left of it.
      row[pos - i] = col > b ? src[col + 1] : 0;
    }
    seed[i] = row;
  }
  chiech_zp32 *ch = chiech_zp32_new((uint32_t)D, &t->mod, 0);
  chiech_zp32_set_rows(ch, (uint32_t)r, perm, seed);
  f4_free(seed);
  f4_free(perm);
  return ch;
}

void krylov_zp32_charpoly_by(vec_zp32 *out, chiech_zp32 *ch, const table_zp32 *t, zp32_product_fn fn, void *ctx,
                             const vec_zp32 *first, const vec_zp32 *start, vec_intgr *degrees) {
  (void)t;
  rur_step step = rur_step_begin();
  const double elim0 = ch->elim_seconds;
  vec_zp32 product, tmp, coeffs;
  // start, when given, replaces first as the initial factor of the product, while the fill still
  // receives first. The first recorded degree is that of the factor actually used.
  vec_zp32_init_copy(&product, start ? start : first);
  vec_zp32_init(&tmp);
  vec_zp32_init_copy(&coeffs, first);
  if (degrees) {
    vec_intgr_set_zero(degrees);
    vec_intgr_fit(degrees, 1, 0);
    degrees->data[degrees->dim++] = product.dim - 1;
  }
  charpoly_ctx cc = {fn, ctx, &product, &tmp, degrees};
  const int r = chiech_zp32_fill(ch, first->dim - 1, coeffs.data, 1, charpoly_apply, &cc, charpoly_close, &cc);
  // elim_seconds accumulates over the life of ch, so only the growth during this call is charged
  // to the elimination step.
  if (step.on) sarn_rur_steps[RUR_STEP_ELIM] += ch->elim_seconds - elim0;
  // The factors must multiply to full degree: with dimension 10 and an initial factor of degree 4,
  // closings of degree 3 and 3 give 11 coefficients. Any other length raises.
  if (r != 0 || product.dim != (int)ch->dim + 1)
    sarn_raise(SARN_EINTERNAL, CHARPOLY_DEGREE, product.dim - 1, (unsigned)ch->dim);
  vec_zp32_swap(out, &product);
  vec_zp32_clear(&product);
  vec_zp32_clear(&tmp);
  vec_zp32_clear(&coeffs);
  rur_step_end(&step, RUR_STEP_CHARPOLY);
}

void krylov_zp32_charpoly_table(vec_zp32 *out, chiech_zp32 *ch, table_zp32 *t, int v, const vec_zp32 *first,
                                const vec_zp32 *start, vec_intgr *degrees) {
  table_product tp;
  tp.table = t;
  tp.var = v;
  tp.built = 0;
  krylov_zp32_charpoly_by(out, ch, t, table_apply, &tp, first, start, degrees);
  // The operator is cleared only if the run marked it as built; otherwise op was never set up.
  if (tp.built) mulop_zp32_clear(&tp.op);
}

void krylov_zp32_charpoly(vec_zp32 *out, const krylov_zp32 *k, table_zp32 *t, int v, const vec_zp32 *start,
                          vec_intgr *degrees) {
  const int d = k->count;
  vec_zp32 first;
  vec_zp32_init2(&first, d + 1);
  memcpy(first.data, k->minpoly.data, (size_t)d * sizeof(uint32_t));
  // The record omits the leading 1 of the minimal polynomial, but the product needs it explicitly,
  // so first has d + 1 coefficients.
  first.data[d] = 1;
  chiech_zp32 *ch = krylov_zp32_chiech(k, t);
  sarn_cleanup cl;
  // The cleanup entry frees ch if the computation raises; it is popped before the ordinary free so
  // that ch is released once.
  sarn_cleanup_push(&cl, chiech_release, ch);
  krylov_zp32_charpoly_table(out, ch, t, v, &first, start, degrees);
  sarn_cleanup_pop(&cl);
  chiech_zp32_free(ch);
  vec_zp32_clear(&first);
}

}  // extern "C"
