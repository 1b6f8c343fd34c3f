/* Packed monomials, monomial hash tables and the monomial orders of the F4
 * engine.
 *
 * A monomial of n variables x_1 ... x_n is a packed row (`f4_mon`) of L
 * 16-bit entries, L = 8 * floor((n + 8) / 8): entry 0 the total degree,
 * entry j (1 <= j <= n) the exponent of x_(n+1-j) (the last variable first),
 * the rest zero.  The product of two monomials is the entrywise sum of their
 * rows.  Degrees are at most 32767 and are not checked here.
 *
 * A table (`mht`) stores each monomial once and names it by its index
 * (1 ... count - 1, in insertion order; index 0 is the zero row and no
 * monomial).  The hash of a row is sum(row[j] * mult[j]) modulo 2^32, linear
 * in the row: tables that share their multipliers hash a product as the sum
 * of the factors' hashes.  Indices, rows, hashes, marks and masks survive
 * every growth.  Tables follow the F4 allocation rule (system blocks while
 * the thread's system-memory depth is at least 1, else the paged heap) and
 * are released on the side they were made on.
 *
 * Orders: degree reverse lexicographic (DRL, x_1 > x_2 > ... > x_n), and for
 * 0 < k < n the two-block order: DRL on x_1 ... x_k, ties broken by DRL on
 * x_(k+1) ... x_n.  Nothing here validates its arguments. */
#ifndef SARN_F4_MON_H
#define SARN_F4_MON_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* One entry of a packed monomial row. */
typedef uint16_t f4_mon;

/* One slot of the open-addressing table; index 0 marks an empty slot. */
typedef struct mht_slot {
  uint32_t index;
  uint32_t hash;
} mht_slot;

typedef struct mht {
  int nvars;             /* n */
  int row_len;           /* L */
  int block;             /* 0: DRL; 0 < k < n: two-block order (set by the owner) */
  uint32_t count;        /* 1 + number of monomials */
  uint32_t capacity;     /* rows allocated, at least 64 */
  f4_mon *rows;          /* capacity * L entries; row 0 all zero */
  uint32_t *hashes;      /* per monomial */
  uint32_t *marks;       /* per monomial, free for the owner; 0 at every index >= count */
  uint64_t *masks;       /* per monomial divisibility masks, or null */
  mht_slot *slots;       /* slot_count slots */
  uint64_t slot_count;   /* a power of two, >= 128 and >= 2 * capacity */
  uint32_t *mults;       /* L odd multipliers */
  int owns_mults;        /* 1: made (and freed) by this table */
} mht;

/* Context of term_desc: rows of row_len entries, row i at i * row_len. */
typedef struct f4_term_order {
  const f4_mon *rows;
  int row_len;
  int nvars;
  int block;
} f4_term_order;

/* A new empty table of max(capacity, 64) rows; with shared multipliers (L of
 * them) the table uses them without owning them, else it draws its own from
 * the thread's generator.  with_masks != 0 keeps divisibility masks. */
SARN_EXPORT mht *mht_new(int nvars, uint32_t capacity, uint32_t *shared_mults, int with_masks);
SARN_EXPORT void mht_free(mht *table);
/* (2L + 8) * capacity + 8 * slot_count, plus 8 * capacity with masks. */
SARN_EXPORT uint64_t mht_bytes(const mht *table);
/* Empties the table (slots and used marks zeroed, count 1), keeping its arrays. */
SARN_EXPORT void mht_clear(mht *table);
/* Room for `extra` more monomials: capacity >= count + extra + 1 and
 * slot_count >= 2 * capacity.  Raises SARN_ENOMEM (-6) "too many monomials"
 * beyond 0xFFFFFFF0 rows, leaving the table as it was. */
SARN_EXPORT void mht_reserve(mht *table, uint32_t extra);
/* Index of the row's monomial under the given hash, or 0. */
SARN_EXPORT uint32_t mht_find_h(const mht *table, const f4_mon *row, uint32_t hash);
/* Index of the row's monomial, inserted when absent.  The row may be the
 * table's next free row (index count); it is then not copied. */
SARN_EXPORT uint32_t mht_insert_h(mht *table, const f4_mon *row, uint32_t hash);
SARN_EXPORT uint32_t mht_insert(mht *table, const f4_mon *row);
/* For each of the n source indices s: inserts mult_row * (row s of src) into
 * dst (which shares src's multipliers) and writes its index to out.  No row
 * is hashed and no mask is computed.  Returns dst's new count. */
SARN_EXPORT uint32_t mht_insert_product_row(mht *dst, const mht *src, const f4_mon *mult_row, uint32_t mult_hash,
                                            const uint32_t *src_idx, uint32_t n, uint32_t *out);
/* The 64-bit divisibility mask of a row: a | c implies
 * (mask(a) & ~mask(c)) == 0. */
SARN_EXPORT uint64_t f4_mon_divmask(const mht *table, const f4_mon *row);
/* 1 when a > b, -1 when a < b, 0 when equal. */
SARN_EXPORT int f4_mon_cmp_drl(const f4_mon *a, const f4_mon *b, int nvars);
SARN_EXPORT int f4_mon_cmp(const f4_mon *a, const f4_mon *b, int nvars, int block);
/* Comparators for sarn_msort_u32 that sort into decreasing monomials: the
 * context is a table, or an f4_term_order. */
SARN_EXPORT int mon_desc_full(void *table, uint32_t i, uint32_t j);
SARN_EXPORT int term_desc(void *order, uint32_t i, uint32_t j);
/* Sorts n distinct monomial indices of the table into decreasing order under
 * its nvars and block. */
SARN_EXPORT void f4_mon_sort_desc(uint32_t *indices, uint64_t n, const mht *table);

SARN_END_DECLS

#endif
