// The quotient's skeleton: normal set by breadth-first search, products
// numbered in ascending DRL and classified, product table from grouped pair
// lists; the free variables and the linear split.
#include "quotient/quotient.h"

#include <stdint.h>
#include <string.h>

#include "quotient/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"
#include "types/polys.h"

namespace {

// Flags of the monomials met by the search, by their monset row number.
enum search_flag : int { MET_LEADING = 1, MET_IN_IDEAL = 2, MET_QUEUED = 4 };

// A temporary block of n ints on the default heap.
int *ints(int64_t n) { return (int *)vemo_alloc((uint32_t)((n > 0 ? n : 1) * (int64_t)sizeof(int)), sarn_default_heap()); }
// Frees a block from ints; both sides name the calling thread's default heap, so a block must be
// dropped on the thread that made it.
void drop(void *p) { vemo_free(p, sarn_default_heap()); }

int64_t degree(const int *m, int n) {
  int64_t d = 0;
  for (int i = 0; i < n; i++) d += m[i];
  return d;
}

// The variable of a monomial with exactly one non-zero exponent, else -1.
int pure_power_var(const int *m, int n) {
  // Remains -1 for the monomial 1. With n = 3, exponents 0 3 0 give 1, while 1 3 0 gives -1 at the
  // second non-zero exponent.
  int v = -1;
  for (int i = 0; i < n; i++) {
    if (m[i] == 0) continue;
    if (v >= 0) return -1;
    v = i;
  }
  return v;
}

// Sets flags[r] |= f, growing flags with zeros to cover row r.
void flag_set(vec_intgr *flags, int r, int f) {
  // Rows are numbered as they are interned, so the flags grow on demand; flag_get reads a row past
  // the end as having no flag.
  if (r >= flags->dim) vec_intgr_resize(flags, r + 1, 0);
  flags->data[r] |= f;
}
int flag_get(const vec_intgr *flags, int r) { return r < flags->dim ? flags->data[r] : 0; }

// Step 3: the normal monomials of the leading monomials, appended to rows in
// the order the breadth-first search finds them.
void normal_search(vec_intgr *rows, int n, const vec_intgr *lead, int npolys) {
  monset met;
  monset_init(&met, n, 8 * npolys + QUOTIENT_SET_EXTRA);
  vec_intgr flags, queue;
  vec_intgr_init(&flags);
  vec_intgr_init(&queue);
  // Leading monomials are marked but not queued, so the search still has to reach them from a
  // normal monomial.
  for (int r = 0; r < npolys; r++) flag_set(&flags, monset_intern(&met, lead->data + (int64_t)r * n, nullptr), MET_LEADING);
  int *m = ints(n);
  memset(m, 0, (size_t)n * sizeof(int));
  const int one = monset_intern(&met, m, nullptr);
  flag_set(&flags, one, MET_QUEUED);
  vec_intgr_resize(&queue, 1, 0);
  queue.data[0] = one;
  // The queue grows while it is read. The loop ends because quotient_build has already found a
  // pure power of each variable, which leaves finitely many normal monomials. For leading
  // monomials x^2, xy, y^2 it accepts 1, x, y and then rejects the three leading ones.
  for (int at = 0; at < queue.dim; at++) {
    const int r = queue.data[at];
    // Works on a copy, because interning the neighbours below appends to met.rows and may move its
    // storage.
    memcpy(m, met.rows.data + (int64_t)r * n, (size_t)n * sizeof(int));
    // A monomial is in the ideal when it is a leading monomial or one of its predecessors is in
    // the ideal. Apart from 1, m was reached from a normal m/x_q, so any other m/x_i is itself a
    // neighbour of a normal monomial and was queued. Its degree is one lower, so breadth-first
    // order has already settled its flag; another visiting order would break this test.
    bool in_ideal = flag_get(&flags, r) & MET_LEADING;
    for (int i = 0; i < n && !in_ideal; i++) {
      if (m[i] == 0) continue;
      m[i]--;
      const int pred = monset_find(&met, m);
      m[i]++;
      in_ideal = pred != MONSET_ABSENT && (flag_get(&flags, pred) & MET_IN_IDEAL);
    }
    if (in_ideal) {
      flag_set(&flags, r, MET_IN_IDEAL);
      // Multiples of an ideal monomial are not explored, which confines the search to the normal
      // monomials and their direct neighbours.
      continue;
    }
    mons_push(rows, n, m);
    for (int q = 0; q < n; q++) {
      m[q]++;
      const int s = monset_intern(&met, m, nullptr);
      m[q]--;
      // Keeps a monomial with several predecessors from being listed twice: xy is reached from
      // both x and y.
      if (flag_get(&flags, s) & MET_QUEUED) continue;
      flag_set(&flags, s, MET_QUEUED);
      vec_intgr_resize(&queue, queue.dim + 1, 0);
      queue.data[queue.dim - 1] = s;
    }
  }
  drop(m);
  vec_intgr_clear(&queue);
  vec_intgr_clear(&flags);
  monset_clear(&met);
}

// Step 4: rows sorted by ascending DRL.
void sort_rows(vec_intgr *rows, int n) {
  const int count = rows->dim / n;
  if (count < 2) return;
  uint32_t *idx = (uint32_t *)ints(count);
  for (int i = 0; i < count; i++) idx[i] = (uint32_t)i;
  // The sort orders the indices only; the rows are then gathered through a second buffer, since
  // writing them in place would overwrite rows not yet read.
  mons_sort_drl(rows, n, idx, (size_t)count);
  int *sorted = ints((int64_t)count * n);
  for (int i = 0; i < count; i++)
    memcpy(sorted + (int64_t)i * n, rows->data + (int64_t)idx[i] * n, (size_t)n * sizeof(int));
  memcpy(rows->data, sorted, (size_t)count * n * sizeof(int));
  drop(sorted);
  drop(idx);
}

// Steps 5 and 6: the products, their numbering and kinds, the table.
void number_products(quotient *q, const vec_intgr *lead, int npolys) {
  const int n = q->nvars, D = q->dim;
  const int64_t pairs = (int64_t)n * D;
  // Pair numbers are held in ints and the table is sized by an int, so the count is checked before
  // anything is allocated.
  if (pairs > INT32_MAX) sarn_raise(SARN_ENOMEM, "a quotient table of %lld entries", (long long)pairs);
  monset normal, leading, prods;
  monset_init(&normal, n, D);
  // Interning distinct rows in order makes the set number of a normal monomial its position, and
  // below that of a leading monomial its element. The lookups that classify the products store
  // these numbers directly as index.
  for (int j = 0; j < D; j++) monset_intern(&normal, q->normal.data + (int64_t)j * n, nullptr);
  monset_init(&leading, n, npolys);
  for (int r = 0; r < npolys; r++) monset_intern(&leading, lead->data + (int64_t)r * n, nullptr);
  monset_init(&prods, n, (int)(pairs / 2 + 1));
  // The product set number of each pair (j, v), at j n + v.
  int *of_pair = ints(pairs);
  int *m = ints(n);
  for (int j = 0; j < D; j++) {
    memcpy(m, q->normal.data + (int64_t)j * n, (size_t)n * sizeof(int));
    for (int v = 0; v < n; v++) {
      m[v]++;
      of_pair[(int64_t)j * n + v] = monset_intern(&prods, m, nullptr);
      m[v]--;
    }
  }
  const int L = prods.count;
  // The pairs grouped by product: a counting pass, prefix sums, the list.
  int *start = ints((int64_t)L + 1);
  memset(start, 0, ((size_t)L + 1) * sizeof(int));
  // Counts go one slot up so that the prefix sums turn them into start offsets. Pairs with
  // products 0, 1, 0 give counts 0 2 1 and then starts 0 2 3: product 0 owns grouped[0..1],
  // holding pairs 0 and 2, and product 1 owns grouped[2], holding pair 1.
  for (int64_t t = 0; t < pairs; t++) start[of_pair[t] + 1]++;
  for (int s = 0; s < L; s++) start[s + 1] += start[s];
  int *fill = ints(L);
  // The cursors are a copy because start is needed unchanged when the table is written.
  memcpy(fill, start, (size_t)L * sizeof(int));
  int *grouped = ints(pairs);
  for (int64_t t = 0; t < pairs; t++) grouped[fill[of_pair[t]]++] = (int)t;
  drop(fill);
  drop(of_pair);
  // The numbering: set numbers in ascending DRL.
  uint32_t *order = (uint32_t *)ints(L);
  for (int s = 0; s < L; s++) order[s] = (uint32_t)s;
  mons_sort_drl(&prods.rows, n, order, (size_t)L);
  int *number = ints(L);
  // -1 means not numbered yet. Products are visited in ascending DRL and a proper divisor comes
  // earlier, so a usable predecessor already has its number.
  for (int s = 0; s < L; s++) number[s] = -1;
  q->nprod = L;
  vec_intgr_init2(&q->kind, L);
  vec_intgr_init2(&q->index, L);
  vec_intgr_init2(&q->var, L);
  vec_intgr_init2(&q->table, (int)pairs);
  for (int k = 0; k < L; k++) {
    const int s = (int)order[k];
    memcpy(m, prods.rows.data + (int64_t)s * n, (size_t)n * sizeof(int));
    int kind, index, var = -1;
    if ((index = monset_find(&normal, m)) != MONSET_ABSENT) {
      kind = QUOTIENT_NORMAL;
    } else if ((index = monset_find(&leading, m)) != MONSET_ABSENT) {
      kind = QUOTIENT_LEADING;
    } else {
      kind = QUOTIENT_BORDER;
      // Looks for m = x_v m' with m' a product that is not normal, highest variable first. A
      // normal m' would be circular, as m would be the very product x_v m' whose row is wanted.
      // With n = 2 and leading monomials x^2 and y^2, x^2 y takes x^2 with var 1, while x y^2
      // skips the normal xy and takes y^2 with var 0.
      for (int v = n - 1; v >= 0 && var < 0; v--) {
        if (m[v] == 0) continue;
        m[v]--;
        if (monset_find(&normal, m) == MONSET_ABSENT) {
          const int pred = monset_find(&prods, m);
          if (pred != MONSET_ABSENT && number[pred] >= 0) {
            index = number[pred];
            var = v;
          }
        }
        m[v]++;
      }
      if (var < 0)
        sarn_raise(SARN_EINPUT,
                   "no predecessor for a border monomial: the leading monomials are not those of a reduced Groebner "
                   "basis");
    }
    number[s] = k;
    q->kind.data[k] = kind;
    q->index.data[k] = index;
    q->var.data[k] = var;
    for (int g = start[s]; g < start[s + 1]; g++) {
      const int64_t t = grouped[g];
      // Undoes the pair number j n + v and stores by variable, so that the D products of one
      // variable are contiguous. With n = 3, pair 7 is j = 2, v = 1 and lands at D + 2.
      const int64_t j = t / n, v = t % n;
      q->table.data[v * D + j] = k;
    }
  }
  drop(number);
  drop(order);
  drop(grouped);
  drop(start);
  drop(m);
  monset_clear(&prods);
  monset_clear(&leading);
  monset_clear(&normal);
}

}  // namespace

extern "C" {

int quotient_build(quotient *q, int nvars, const vec_intgr *lead, int npolys) {
  // Each field is set before the first return, so quotient_clear finds a valid record whatever the
  // status.
  q->nvars = nvars;
  q->dim = 0;
  q->nprod = 0;
  vec_intgr_init(&q->normal);
  vec_intgr_init(&q->kind);
  vec_intgr_init(&q->index);
  vec_intgr_init(&q->var);
  vec_intgr_init(&q->table);
  q->aux = nullptr;
  q->aux_free = nullptr;
  // 1. The trivial ideal.
  if (npolys == 1 && (nvars < 1 || degree(lead->data, nvars) == 0)) return QUOTIENT_WHOLE_RING;
  // 2. Zero-dimensionality: a pure power of every variable.
  if (nvars >= 1) {
    int *marked = ints(nvars);
    memset(marked, 0, (size_t)nvars * sizeof(int));
    int count = 0;
    for (int r = 0; r < npolys; r++) {
      const int v = pure_power_var(lead->data + (int64_t)r * nvars, nvars);
      // A variable counts once even if several rows are powers of it; x^2 and x^3 do not make up
      // for a missing power of y.
      if (v >= 0 && !marked[v]) {
        marked[v] = 1;
        count++;
      }
    }
    drop(marked);
    if (count < nvars) return QUOTIENT_NOT_ZERO_DIM;
  }
  // No variable (and not exactly one element): the field itself, the
  // monomial 1 alone and no product.
  if (nvars < 1) {
    q->dim = 1;
    return QUOTIENT_BUILT;
  }
  // 3. and 4. The normal set in ascending DRL.
  normal_search(&q->normal, nvars, lead, npolys);
  sort_rows(&q->normal, nvars);
  q->dim = q->normal.dim / nvars;
  // 5. and 6.
  number_products(q, lead, npolys);
  return QUOTIENT_BUILT;
}

void quotient_clear(quotient *q) {
  // The attached data goes first, while the vectors still exist, and nulling both pointers keeps a
  // second clear from running the destructor again.
  if (q->aux && q->aux_free) q->aux_free(q->aux);
  q->aux = nullptr;
  q->aux_free = nullptr;
  vec_intgr_clear(&q->normal);
  vec_intgr_clear(&q->kind);
  vec_intgr_clear(&q->index);
  vec_intgr_clear(&q->var);
  vec_intgr_clear(&q->table);
  q->dim = 0;
  q->nprod = 0;
}

int quotient_free_variables(int *flags, int nvars, const vec_intgr *lead, int npolys) {
  for (int i = 0; i < nvars; i++) flags[i] = 1;
  for (int r = 0; r < npolys; r++) {
    const int *m = lead->data + (int64_t)r * nvars;
    const int v = pure_power_var(m, nvars);
    // Only exponent 1 removes a variable: a leading x_v^2 leaves x_v free.
    if (v >= 0 && m[v] == 1) flags[v] = 0;
  }
  int left = 0;
  for (int i = 0; i < nvars; i++) left += flags[i];
  return left;
}

void linsplit_build(linsplit *s, int nvars, const vec_intgr *lead, int npolys) {
  vec_intgr_init(&s->lin_vars);
  vec_intgr_init(&s->lin_elems);
  vec_intgr_init(&s->other_elems);
  vec_intgr_init(&s->other_vars);
  int *is_lin_elem = ints(npolys), *is_lin_var = ints(nvars);
  memset(is_lin_elem, 0, (size_t)(npolys > 0 ? npolys : 0) * sizeof(int));
  memset(is_lin_var, 0, (size_t)(nvars > 0 ? nvars : 0) * sizeof(int));
  for (int r = 0; r < npolys; r++) {
    const int *m = lead->data + (int64_t)r * nvars;
    const int v = pure_power_var(m, nvars);
    // The two pushes below stay paired, so entry i of lin_vars is the leading monomial of element
    // lin_elems[i]. The marks set alongside them let the two later passes collect the rest in
    // ascending order.
    if (v < 0 || m[v] != 1) continue;
    vec_intgr_resize(&s->lin_vars, s->lin_vars.dim + 1, 0);
    s->lin_vars.data[s->lin_vars.dim - 1] = v;
    vec_intgr_resize(&s->lin_elems, s->lin_elems.dim + 1, 0);
    s->lin_elems.data[s->lin_elems.dim - 1] = r;
    is_lin_elem[r] = 1;
    is_lin_var[v] = 1;
  }
  for (int r = 0; r < npolys; r++) {
    if (is_lin_elem[r]) continue;
    vec_intgr_resize(&s->other_elems, s->other_elems.dim + 1, 0);
    s->other_elems.data[s->other_elems.dim - 1] = r;
  }
  for (int v = 0; v < nvars; v++) {
    if (is_lin_var[v]) continue;
    vec_intgr_resize(&s->other_vars, s->other_vars.dim + 1, 0);
    s->other_vars.data[s->other_vars.dim - 1] = v;
  }
  drop(is_lin_var);
  drop(is_lin_elem);
}

void linsplit_clear(linsplit *s) {
  vec_intgr_clear(&s->lin_vars);
  vec_intgr_clear(&s->lin_elems);
  vec_intgr_clear(&s->other_elems);
  vec_intgr_clear(&s->other_vars);
}

}  // extern "C"
