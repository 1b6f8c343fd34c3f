// Lazy accumulators and the multiplication table.
#include "quotient/table.h"

#include <string.h>

#include "quotient/check_impl.h"
#include "quotient/rur_steps_impl.h"
#include "quotient/table_impl.h"
#include "quotient/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

// Builds the coordinate rows, modulo p, of the products of variables with normal monomials. After
// table_zp32_init, table_zp32_fill stores the rows that can be read off directly and leaves border
// products at length 0, meaning missing. Then table_zp32_full computes the missing rows in number
// order, or table_zp32_cyclic only those that multiplication by one variable depends on; both
// multiply a predecessor's row by a variable. Rows are appended to one values array, and the
// scratch acc and tmp belong to the table, so it serves one computation at a time.
#define FG_NS table_lanes
#include "quotient/lanes_impl.h"

namespace {

using namespace table_lanes;

constexpr char MISSING_FULL[] = "table: missing dependency, the stack is not sorted";
constexpr char MISSING_CLOSURE[] = "table closure: missing dependency";

// Used for both allocating and registering the accumulator, so the two sizes agree; a dimension of
// 0 still gives one word.
uint32_t acc_bytes(int dim) { return (uint32_t)((dim > 0 ? (uint64_t)dim : 1) * sizeof(uint64_t)); }

// The stored length of a coordinate row of D entries: min(D, max(e, 2)), e
// one more than its last non-zero position.
int row_length(const uint32_t *row, int dim) {
  int e = dim;
  while (e > 0 && row[e - 1] == 0) e--;
  // The minimum length keeps coordinate rows apart from position rows, which have length 1, and
  // keeps a zero row from looking missing. With D = 5 the row 7 0 0 0 0 is stored with length 2;
  // with D = 1 the length is 1.
  const int len = e > TABLE_MIN_ROW ? e : TABLE_MIN_ROW;
  return len < dim ? len : dim;
}

// Appends len values to the stored rows and makes them product k's row.
void store_row(table_zp32 *t, int k, const uint32_t *row, int len) {
  const int at = t->values.dim;
  // Growing may move the values, so row must not point into them; compute_row passes tmp for this
  // reason.
  vec_zp32_fit(&t->values, at + len, 0);
  memcpy(t->values.data + at, row, (size_t)len * sizeof(uint32_t));
  t->values.dim = at + len;
  t->row_start.data[k] = at;
  t->row_len.data[k] = len;
}

// A coordinate row of D residues cut to the length rule and stored.
void store_coordinates(table_zp32 *t, int k, const uint32_t *row) { store_row(t, k, row, row_length(row, t->quotient->dim)); }

// The product of a vector by x_v into out, without the timer: 1, or 0 when a
// needed row was missing.
int mul_var(table_zp32 *t, const uint32_t *vec, int count, int v, uint32_t *out) {
  const quotient *q = t->quotient;
  QUOTIENT_CHECK(v >= 0 && v < q->nvars);
  const int D = q->dim;
  QUOTIENT_CHECK(count >= 0 && count <= D);
  // out is written only after vec has been read to the end, so vec may be a stored row or out
  // itself.
  uint64_t *acc = t->acc;
  memset(acc, 0, (size_t)D * sizeof(uint64_t));
  uint64_t counter = 0;
  const int *table = q->table.data + (int64_t)v * D;
  const int *row_len = t->row_len.data, *row_start = t->row_start.data;
  const uint32_t *values = t->values.data;
  const uint32_t *rows[ACC_GROUP];
  uint32_t coeffs[ACC_GROUP];
  int lens[ACC_GROUP];
  int queued = 0, complete = 1;
  for (int i = 0; i < count; i++) {
    const uint32_t c = vec[i];
    if (c == 0) continue;
    const int k = table[i], len = row_len[k];
    if (len == 0) {
      // Stops at the first missing row. out then receives a partial sum, so the result must be
      // checked before out is used.
      complete = 0;
      break;
    }
    const uint32_t *row = values + row_start[k];
    if (table_row_is_position(len, D)) {
      // The stored single value is a position, not a residue: a row holding 4 adds c to coordinate
      // 4. Reducing here only lowers that entry, so the counter stays a valid bound.
      acc[row[0]] = fg_reduce(acc[row[0]] + c, &t->mod);
      continue;
    }
    rows[queued] = row;
    coeffs[queued] = c;
    lens[queued] = len;
    if (++queued == ACC_GROUP) {
      acc_add_rows(acc, D, rows, coeffs, lens, queued, &counter, &t->mod);
      queued = 0;
    }
  }
  if (queued) acc_add_rows(acc, D, rows, coeffs, lens, queued, &counter, &t->mod);
  zp32_acc_reduce_to(acc, out, D, &t->mod);
  return complete;
}

// The row of product k computed as x_var[k] times its predecessor's row.
int compute_row(table_zp32 *t, int k) {
  const quotient *q = t->quotient;
  // Only border products lack a row after the fill, and their predecessor is never normal, so its
  // row holds coordinates and can serve as the input vector.
  const int pred = q->index.data[k], len = t->row_len.data[pred];
  if (len == 0) return 0;
  if (!mul_var(t, t->values.data + t->row_start.data[pred], len, q->var.data[k], t->tmp.data)) return 0;
  store_coordinates(t, k, t->tmp.data);
  return 1;
}

void stack_push(vec_intgr *s, int k) {
  vec_intgr_fit(s, s->dim + 1, 0);
  s->data[s->dim++] = k;
}

}  // namespace

extern "C" {

void zp32_acc_reduce(uint64_t *acc, int n, const zp32_mod *mod) {
  for (int i = 0; i < n; i++) acc[i] = fg_reduce(acc[i], mod);
}

void zp32_acc_reduce_to(const uint64_t *acc, uint32_t *out, int n, const zp32_mod *mod) {
  for (int i = 0; i < n; i++) out[i] = fg_reduce(acc[i], mod);
}

void zp32_acc_add_mul_from(uint64_t *acc, uint32_t c, const uint32_t *row, int start, int end) {
  // Adds without reducing or counting; the caller keeps the number of unreduced additions within
  // acc_bound.
  if (start < end) fg_addmul1_l1(acc, row, &c, (size_t)start, (size_t)end);
}

void zp32_acc_add_mul_4(uint64_t *acc, const uint32_t *row0, const uint32_t *row1, const uint32_t *row2,
                        const uint32_t *row3, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, int start, int end,
                        const zp32_mod *mod) {
  if (start < end) fg_addmul4_l1(acc, row0, row1, row2, row3, &c0, &c1, &c2, &c3, (size_t)start, (size_t)end);
}

void acc_add_rows(uint64_t *acc, int n, const uint32_t *const rows[4], const uint32_t coeffs[4], const int lens[4],
                  int k, uint64_t *counter, const zp32_mod *mod) {
  // The rows run together up to the shortest length h, and the longer ones finish alone. Lengths
  // 5, 8, 5, 6 give h = 5, then entries 5 to 7 of the second row and entry 5 of the fourth.
  int h = n;
  for (int r = 0; r < k; r++)
    if (lens[r] < h) h = lens[r];
  // The counter bounds the products added to any one entry since the last fold. With a bound of
  // 10, a counter of 8 and k = 4 fold first and restart at 4. The fold covers all n entries
  // because they share this counter.
  if (*counter + (uint64_t)k > mod->acc_bound) {
    fg_fold_range(acc, (size_t)n, mod);
    *counter = (uint64_t)k;
  } else {
    *counter += (uint64_t)k;
  }
  const uint32_t *s[4];
  uint32_t c[4];
  for (int r = 0; r < 4; r++) {
    // The kernel takes four rows, so unused places repeat the first row with coefficient 0, which
    // adds nothing; k must therefore be at least 1.
    s[r] = r < k ? rows[r] : rows[0];
    c[r] = r < k ? coeffs[r] : 0;
  }
  zp32_acc_add_mul_4(acc, s[0], s[1], s[2], s[3], c[0], c[1], c[2], c[3], 0, h, mod);
  for (int r = 0; r < k; r++)
    if (lens[r] > h) zp32_acc_add_mul_from(acc, coeffs[r], rows[r], h, lens[r]);
}

void table_zp32_init(table_zp32 *t, quotient *q) {
  t->quotient = q;
  // Taken from the calling thread's state, so the modulus must be set before the table is
  // initialised.
  t->mod = sarn_ts.sarn_zp32_mod;
  const int L = q->nprod, D = q->dim;
  vec_zp32_init(&t->values);
  // A starting capacity only, capped to fit an int; store_row grows the array when it is exceeded.
  const int64_t cap = (int64_t)TABLE_VALUES_PER_PRODUCT * L + TABLE_VALUES_EXTRA;
  vec_zp32_fit(&t->values, cap > INT32_MAX ? INT32_MAX : (int)cap, 0);
  vec_intgr_init2(&t->row_start, L);
  vec_intgr_init2(&t->row_len, L);
  t->acc = (uint64_t *)vemo_alloc(acc_bytes(D), sarn_default_heap());
  memset(t->acc, 0, acc_bytes(D));
  vec_zp32_init2(&t->tmp, D);
  t->computed = 0;
  t->cyclic = 0;
}

void table_zp32_clear(table_zp32 *t) {
  vec_zp32_clear(&t->values);
  vec_intgr_clear(&t->row_start);
  vec_intgr_clear(&t->row_len);
  vemo_free(t->acc, sarn_default_heap());
  t->acc = nullptr;
  vec_zp32_clear(&t->tmp);
  t->quotient = nullptr;
}

void table_zp32_set_root(table_zp32 *t) {
  vec_zp32_set_root(&t->values);
  vec_intgr_set_root(&t->row_start);
  vec_intgr_set_root(&t->row_len);
  vec_zp32_set_root(&t->tmp);
  // The accumulator is a raw block rather than a vector, so it is registered here with its byte
  // size.
  set_object(sarn_default_heap(), (void **)&t->acc, acc_bytes(t->quotient ? t->quotient->dim : 0), 0);
}

void table_zp32_fill(table_zp32 *t, const polys_zp32 *basis) {
  rur_step step = rur_step_begin();
  const quotient *q = t->quotient;
  const int L = q->nprod, D = q->dim, n = q->nvars;
  const uint32_t p = t->mod.p;
  static const char bad[] = "basis element %d: terms must come by decreasing DRL, leading term first, tail in the "
                            "staircase";
  // The basis must be over the quotient's variables and hold every element a
  // product names.
  int needed = 0;
  for (int k = 0; k < L; k++)
    if (q->kind.data[k] == QUOTIENT_LEADING && q->index.data[k] + 1 > needed) needed = q->index.data[k] + 1;
  if (basis->nvars != n) sarn_raise(SARN_EINPUT, bad, 0);
  if (basis->npolys < needed) sarn_raise(SARN_EINPUT, bad, basis->npolys);
  uint32_t *tmp = t->tmp.data;
  for (int k = 0; k < L; k++) {
    const int kind = q->kind.data[k], index = q->index.data[k];
    if (kind == QUOTIENT_NORMAL) {
      const uint32_t pos = (uint32_t)index;
      store_row(t, k, &pos, 1);
    } else if (kind == QUOTIENT_LEADING) {
      memset(tmp, 0, (size_t)D * sizeof(uint32_t));
      const int first = basis->offsets.data[index] + 1, last = basis->offsets.data[index + 1];
      int below = D;  // the next tail term is searched at positions below this one
      for (int term = first; term < last; term++) {
        const int *e = basis->exps.data + (int64_t)term * n;
        // Tail terms descend in DRL and the normal set ascends, so the search resumes below the
        // previous hit and passes each position at most once per element. A repeated, misplaced or
        // non-normal term runs off the bottom and raises.
        int pos = below - 1;
        while (pos >= 0 && memcmp(q->normal.data + (int64_t)pos * n, e, (size_t)n * sizeof(int)) != 0) pos--;
        if (pos < 0) sarn_raise(SARN_EINPUT, bad, index);
        const uint32_t c = basis->coeffs.data[term];
        // The leading monomial equals minus the tail, so coefficients are negated: for p = 7, 3
        // becomes 4. Zero is kept apart because p - 0 is not a residue.
        tmp[pos] = c ? p - c : 0;
        below = pos;
      }
      store_coordinates(t, k, tmp);
    } else {
      t->row_len.data[k] = 0;
    }
  }
  rur_step_end(&step, RUR_STEP_SYM);
}

int table_zp32_mul_var(table_zp32 *t, const uint32_t *vec, int count, int v, uint32_t *out) {
  rur_step step = rur_step_begin();
  // The timer sits in this wrapper, so products made while computing rows are charged to the table
  // step and not counted twice.
  const int r = mul_var(t, vec, count, v, out);
  rur_step_end(&step, RUR_STEP_PRODUCTS);
  return r;
}

void table_zp32_full(table_zp32 *t) {
  rur_step step = rur_step_begin();
  const int L = t->quotient->nprod;
  int computed = 0;
  // Ascending order is enough: the predecessor has a smaller number, and its row involves only
  // smaller monomials, whose products by the same variable are also smaller than product k.
  for (int k = 0; k < L; k++) {
    if (t->row_len.data[k] != 0) continue;
    if (!compute_row(t, k)) sarn_raise(SARN_EINTERNAL, MISSING_FULL);
    computed++;
  }
  t->computed = computed;
  t->cyclic = 0;
  rur_step_end(&step, RUR_STEP_SYM);
}

void table_zp32_cyclic(table_zp32 *t, int v) {
  rur_step step = rur_step_begin();
  const quotient *q = t->quotient;
  const int D = q->dim, n = q->nvars;
  QUOTIENT_CHECK(v >= 0 && v < n);
  vec_intgr stack;
  vec_intgr_init(&stack);
  vec_intgr_fit(&stack, D + n, 0);
  // The seeds are the whole column set of x_v, then x_i times the monomial 1 for each variable but
  // the last.
  for (int j = 0; j < D; j++) stack_push(&stack, q->table.data[(int64_t)v * D + j]);
  for (int i = 0; i + 1 < n; i++) stack_push(&stack, q->table.data[(int64_t)i * D]);
  int computed = 0;
  while (stack.dim > 0) {
    const int k = stack.data[stack.dim - 1];
    if (t->row_len.data[k] > 0) {
      // A product can be on the stack more than once; later copies are dropped here once its row
      // exists.
      stack.dim--;
      continue;
    }
    const int pred = q->index.data[k], w = q->var.data[k];
    const int plen = t->row_len.data[pred];
    if (plen == 0) {
      // The predecessor's row must exist before its non-zero coordinates can tell which other rows
      // are needed.
      stack_push(&stack, pred);
      continue;
    }
    int pushed = 0;
    if (!table_row_is_position(plen, D)) {
      const int *wrow = q->table.data + (int64_t)w * D;
      for (int j = 0; j < plen; j++) {
        if (t->values.data[t->row_start.data[pred] + j] == 0) continue;
        // Mirrors the lookups of mul_var, which skips zero coordinates. What is pushed has a
        // smaller product number than k, so the descent ends.
        const int needed = wrow[j];
        if (t->row_len.data[needed] == 0) {
          stack_push(&stack, needed);
          pushed = 1;
        }
      }
    }
    // k stays below its dependencies and is examined again once they are done.
    if (pushed) continue;
    if (!compute_row(t, k)) sarn_raise(SARN_EINTERNAL, MISSING_CLOSURE);
    stack.dim--;
    computed++;
  }
  vec_intgr_clear(&stack);
  t->computed = computed;
  t->cyclic = 1;
  rur_step_end(&step, RUR_STEP_SYM);
}

int table_zp32_var_position(const table_zp32 *t, int v) {
  const quotient *q = t->quotient;
  QUOTIENT_CHECK(v >= 0 && v < q->nvars);
  if (q->dim == 1) return 0;
  const int k = q->table.data[(int64_t)v * q->dim];
  if (t->row_len.data[k] != 1) return 0;
  // Shifted by one so that 0 can mean that x_v is not a normal monomial: position 3 returns 4.
  return (int)t->values.data[t->row_start.data[k]] + 1;
}

const uint32_t *table_zp32_var_row(const table_zp32 *t, int v, int *len) {
  const quotient *q = t->quotient;
  QUOTIENT_CHECK(v >= 0 && v < q->nvars);
  const int k = q->table.data[(int64_t)v * q->dim];
  *len = t->row_len.data[k];
  // Points into the values array, so a later stored row may invalidate it. With D > 1 and a length
  // of 1, the value is a position and not a coordinate.
  return t->values.data + t->row_start.data[k];
}

}  // extern "C"
