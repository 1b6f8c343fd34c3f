// Multiplication operators assembled from the table, and their products.
#include "quotient/mulop.h"

#include <string.h>

#include "quotient/check_impl.h"
#include "quotient/mulop_impl.h"
#include "quotient/rur_steps_impl.h"
#include "quotient/table_impl.h"
#include "quotient/tuning.h"
#include "runtime/sarn_error.h"

// Splits multiplication by one variable into columns that only move a coefficient and columns that
// need a full row, so that a product does one addition for the former and keeps grouped row
// arithmetic for the latter. Assembly copies the rows out of the table, which must already hold
// them; table_apply delays that copy until the first product and reuses it afterwards. Products
// still borrow the table's modulus and its accumulator, so two products over one table must not
// overlap.
#define FG_NS mulop_lanes
#include "quotient/lanes_impl.h"

namespace {

using namespace mulop_lanes;

void push(vec_intgr *v, int x) {
  vec_intgr_fit(v, v->dim + 1, 0);
  v->data[v->dim++] = x;
}

}  // namespace

extern "C" {

__thread mulop_shape sarn_mulop_last_shape;

void mulop_zp32_assemble(mulop_zp32 *op, const table_zp32 *t, int v) {
  const quotient *q = t->quotient;
  QUOTIENT_CHECK(v >= 0 && v < q->nvars);
  const int D = q->dim;
  op->dim = D;
  op->nsingle = 0;
  op->ndense = 0;
  // The five vectors are initialised before the first raise below, so a half-assembled operator
  // can still be cleared.
  vec_intgr_init(&op->single_src);
  vec_intgr_init(&op->single_dst);
  vec_intgr_init(&op->dense_col);
  vec_intgr_init(&op->dense_len);
  vec_zp32_init(&op->block);
  const int *table = q->table.data + (int64_t)v * D;
  for (int j = 0; j < D; j++) {
    const int k = table[j], len = t->row_len.data[k];
    if (len == 0) sarn_raise(SARN_EINTERNAL, "assembling the operator on an incomplete table");
    if (table_row_is_position(len, D)) {
      push(&op->single_src, j);
      push(&op->single_dst, (int)t->values.data[t->row_start.data[k]]);
      op->nsingle++;
    } else {
      push(&op->dense_col, j);
      push(&op->dense_len, len);
      op->ndense++;
    }
  }
  // Computed in 64 bits so that the check sees the true size before the cast to int: 50000 dense
  // columns with D = 50000 give 2500000000, which is refused.
  const int64_t size = (int64_t)(op->ndense > 0 ? op->ndense : 1) * D;
  if (size > INT32_MAX) sarn_raise(SARN_ENOMEM, "an operator block of %lld residues", (long long)size);
  vec_zp32_init2(&op->block, (int)size);
  for (int c = 0; c < op->ndense; c++) {
    const int k = table[op->dense_col.data[c]];
    // Only the stored length is copied; the rest of the column keeps the zeros it was created
    // with.
    memcpy(op->block.data + (int64_t)c * D, t->values.data + t->row_start.data[k],
           (size_t)op->dense_len.data[c] * sizeof(uint32_t));
  }
}

void mulop_zp32_shape(mulop_shape *shape, const mulop_zp32 *op) {
  shape->singletons = op->nsingle;
  shape->dense = op->ndense;
  int entries = op->nsingle, nonzeros = op->nsingle;
  for (int c = 0; c < op->ndense; c++) {
    const int len = op->dense_len.data[c];
    entries += len;
    const uint32_t *col = op->block.data + (int64_t)c * op->dim;
    // Zeros inside a stored row count as entries but not as nonzeros: two singletons and one dense
    // row 5 0 3 give 5 entries and 4 nonzeros.
    for (int i = 0; i < len; i++) nonzeros += col[i] != 0;
  }
  shape->entries = entries;
  shape->nonzeros = nonzeros;
}

void mulop_zp32_clear(mulop_zp32 *op) {
  vec_intgr_clear(&op->single_src);
  vec_intgr_clear(&op->single_dst);
  vec_intgr_clear(&op->dense_col);
  vec_intgr_clear(&op->dense_len);
  vec_zp32_clear(&op->block);
  op->dim = 0;
  op->nsingle = 0;
  op->ndense = 0;
}

void mulop_zp32_apply(uint32_t *out, const mulop_zp32 *op, const uint32_t *in, table_zp32 *t) {
  rur_step step = rur_step_begin();
  const int D = op->dim;
  const zp32_mod *mod = &t->mod;
  uint64_t *acc = t->acc;
  memset(acc, 0, (size_t)D * sizeof(uint64_t));
  for (int s = 0; s < op->nsingle; s++) {
    const uint32_t c = in[op->single_src.data[s]];
    if (c == 0) continue;
    const int dst = op->single_dst.data[s];
    // Reduced at once, so the singleton part leaves plain residues and the counter for the dense
    // rows can start at 0.
    acc[dst] = fg_reduce(acc[dst] + c, mod);
  }
  uint64_t counter = 0;
  const uint32_t *rows[ACC_GROUP];
  uint32_t coeffs[ACC_GROUP];
  int lens[ACC_GROUP];
  int queued = 0;
  for (int c = 0; c < op->ndense; c++) {
    const uint32_t x = in[op->dense_col.data[c]];
    if (x == 0) continue;
    rows[queued] = op->block.data + (int64_t)c * D;
    coeffs[queued] = x;
    lens[queued] = op->dense_len.data[c];
    if (++queued == ACC_GROUP) {
      acc_add_rows(acc, D, rows, coeffs, lens, queued, &counter, mod);
      queued = 0;
    }
  }
  // Flushes the last, partly filled group; without it up to ACC_GROUP - 1 columns would be lost.
  if (queued) acc_add_rows(acc, D, rows, coeffs, lens, queued, &counter, mod);
  zp32_acc_reduce_to(acc, out, D, mod);
  rur_step_end(&step, RUR_STEP_PRODUCTS);
}

void table_apply(void *ctx, uint32_t *out, const uint32_t *in) {
  table_product *tp = (table_product *)ctx;
  if (!tp->built) {
    mulop_zp32_assemble(&tp->op, tp->table, tp->var);
    tp->built = 1;
  }
  mulop_zp32_apply(out, &tp->op, in, tp->table);
}

}  // extern "C"
