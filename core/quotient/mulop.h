/* Multiplication operators: the matrix of multiplication by one variable x_v
 * on the quotient modulo p, assembled column by column from a multiplication
 * table (quotient/table.h) that holds every row x_v m_j.  Column j is a
 * singleton (x_v m_j is the normal monomial m_t) or a dense column (the
 * coordinate row of x_v m_j); the dense columns lie in one block, each padded
 * with zeros to D entries, so that repeated products by x_v touch only that
 * block.  When D = 1 the operator is one dense column of length 1.
 *
 * Also the operator's shape figures and the product callback over a table.
 * Every vector lives on the calling thread's default heap. */
#ifndef SARN_MULOP_H
#define SARN_MULOP_H

#include <stdint.h>

#include "quotient/table.h"
#include "runtime/sarn_export.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

typedef struct mulop_zp32 {
  int dim;              /* D */
  int nsingle;          /* singleton columns */
  int ndense;           /* dense columns */
  vec_intgr single_src; /* per singleton column, its column j (ascending) */
  vec_intgr single_dst; /* per singleton column, the position t with x_v m_j = m_t */
  vec_intgr dense_col;  /* per dense column, its column j (ascending) */
  vec_intgr dense_len;  /* per dense column, the length of its row */
  vec_zp32 block;       /* ndense D residues (D when ndense = 0): column c at c D, zero-padded */
} mulop_zp32;

/* The shape of an operator. */
typedef struct mulop_shape {
  int singletons;       /* nsingle */
  int dense;            /* ndense */
  int entries;          /* nsingle + the sum of the dense lengths */
  int nonzeros;         /* nsingle + the non-zero residues among the dense columns' rows */
} mulop_shape;

/* A product callback: out (D residues) = the operator of ctx applied to in. */
typedef void (*zp32_product_fn)(void *ctx, uint32_t *out, const uint32_t *in);

/* The context of table_apply: the operator of x_var over a table, assembled
 * at the first product (built = 1); create it with built = 0, and clear op
 * only when built is 1. */
typedef struct table_product {
  mulop_zp32 op;
  table_zp32 *table;    /* borrowed */
  int var;
  int built;
} table_product;

/* Initialises op and assembles the operator of x_v from the table; raises -5
 * "assembling the operator on an incomplete table" when a row x_v m_j is
 * missing (op must still be cleared). */
SARN_EXPORT void mulop_zp32_assemble(mulop_zp32 *op, const table_zp32 *t, int v);
/* The shape of op. */
SARN_EXPORT void mulop_zp32_shape(mulop_shape *shape, const mulop_zp32 *op);
/* Frees the five vectors; dim, nsingle and ndense become 0. */
SARN_EXPORT void mulop_zp32_clear(mulop_zp32 *op);
/* out = x_v in (D residues each); the table gives the modulus record and the
 * accumulator scratch; out is written at the end only, so it may be in. */
SARN_EXPORT void mulop_zp32_apply(uint32_t *out, const mulop_zp32 *op, const uint32_t *in, table_zp32 *t);
/* The zp32_product_fn over a table_product context. */
SARN_EXPORT void table_apply(void *ctx, uint32_t *out, const uint32_t *in);

SARN_END_DECLS

#endif
