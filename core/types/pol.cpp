// Sparse monomials, polynomials and systems, written once over the element
// rules of intervals and integers (elem_impl.h); the C names of both
// instances are generated at the end.
#include "types/pol.h"

#include <limits.h>
#include <math.h>

#include "types/mat_impl.h"
#include "types/pol_impl.h"

namespace sarn {

// Integer matrices serve only as tables of powers: storage and power rows.
template <>
struct MatRec<bz> {
  using M = mat_bz;
};

namespace {

// The records of each instance.
template <class E>
struct PolRec;
// PM is the matrix type whose rows hold tables of powers, as eval_wt_pow_mat reads them.
template <>
struct PolRec<bfi> {
  using M = mon_bfi;
  using P = pol_bfi;
  using PM = mat_bfi;
};
template <>
struct PolRec<bz> {
  using M = mon_bz;
  using P = pol_bz;
  using PM = mat_bz;
};

// ---------------------------------------------------------------------------
// The template.

template <class E>
struct Pol {
  using D = Elem<E>;
  using V = typename D::V;
  using M = typename PolRec<E>::M;
  using P = typename PolRec<E>::P;
  using PM = typename PolRec<E>::PM;
  using SetFn = int (*)(E *, const E *);

  // ----- monomials

  static void mon_init(M *m, int n, int prec) {
    // The coefficient and the exponent vector are two separate pieces of storage; mon_clear,
    // mon_set_root and mon_unset_root treat the same pair, so a new field with storage of its own
    // must be added to all four.
    D::init_prec(&m->co, prec);
    vec_intgr_init2(&m->exps, n);
  }
  static void mon_clear(M *m) {
    D::clear(&m->co);
    vec_intgr_clear(&m->exps);
  }
  static void mon_set_root(M *m) {
    D::set_root(&m->co);
    vec_intgr_set_root(&m->exps);
  }
  static void mon_unset_root(M *m) {
    D::unset_root(&m->co);
    vec_intgr_unset_root(&m->exps);
  }
  static void set_co_d(M *m, double d) { D::set_d(&m->co, d); }
  static void set_co(M *m, const E *c) { D::copy(&m->co, c); }
  static void set_exps(M *m, const int *e) {
    // With no exponents memcpy is not reached, so e may be null for a monomial in no variables.
    if (m->exps.dim > 0) memcpy(m->exps.data, e, (size_t)m->exps.dim * sizeof(int));
  }
  static void set_exp_i(M *m, int value, int i) { m->exps.data[i] = value; }
  // Both monomials must already be initialised; the self-assignment test keeps a monomial from
  // being copied onto itself. mon_init_copy is the form for a fresh out.
  static void mon_set(M *out, const M *in) {
    if (out == in) return;
    D::copy(&out->co, &in->co);
    vec_intgr_set(&out->exps, &in->exps);
  }
  static void set2(M *m, const E *c, const int *e) {
    set_co(m, c);
    set_exps(m, e);
  }
  static void set_d(M *m, double d, const int *e) {
    set_co_d(m, d);
    set_exps(m, e);
  }
  static void set_init_d(M *m, double d, const int *e, int n, int prec) {
    mon_init(m, n, prec);
    set_d(m, d, e);
  }
  static void set_init(M *m, const E *c, const int *e, int n, int prec) {
    mon_init(m, n, prec);
    set2(m, c, e);
  }
  // out is taken as raw storage: whatever it held before is not released. The copy takes its
  // dimension and its precision from in.
  static void mon_init_copy(M *out, const M *in) {
    mon_init(out, in->exps.dim, D::prec(&in->co));
    mon_set(out, in);
  }
  // The scalar is held at MPFR's default precision (an integer for bz).
  static void scalar_mul_d(M *out, const M *in, double x) {
    vemo_heap *h = heap();
    mark_heap(h);
    E t;
    D::init(&t);
    D::set_d(&t, x);
    // The product goes to the coefficient alone; the exponents of out stay as they were, which is
    // why diff copies them in a step of its own.
    D::mul(&out->co, &in->co, &t);
    D::clear(&t);
    // out must be registered before the collection below, because its coefficient has just been
    // rewritten under the heap mark. The scratch t is cleared first and is not registered.
    mon_set_root(out);
    collecte_heap(h);
    unmark_heap(h);
  }
  static void scalar_mul(M *out, const M *in, const E *c) { D::mul(&out->co, &in->co, c); }
  // Divides by a power of variable i in the exponents alone; the coefficient of in is not carried
  // over to out. There is no lower limit: exponent 5 with k = 2 gives 3, and exponent 1 with k = 3
  // gives -2.
  static void divvar(M *out, const M *in, int i, double k) {
    vemo_heap *h = heap();
    mark_heap(h);
    vec_intgr_set(&out->exps, &in->exps);
    out->exps.data[i] = wrap_sub(out->exps.data[i], trunc_int(k));
    mon_set_root(out);
    collecte_heap(h);
    unmark_heap(h);
  }
  // The sum runs over the whole exponent vector, parameters included: exponents (2, 0, 3) give 5.
  static int tdeg(const M *m) {
    int s = 0;
    for (int i = 0; i < m->exps.dim; i++) s = wrap_add(s, m->exps.data[i]);
    return s;
  }
  // Exchanges the records themselves, so the pointers to coefficient and exponents change place
  // and no number is copied or rounded.
  static void mon_swap(M *a, M *b) {
    M t = *a;
    *a = *b;
    *b = t;
  }
  static void mon_out(const M *m) {
    D::out(&m->co);
    printf("  ");
    vec_intgr_out(&m->exps);
  }

  // ----- polynomials

  static M *alloc_terms(int64_t n) {
    // The count is checked before the byte size is narrowed to 32 bits; a larger count could
    // otherwise wrap to a small block that the loops over the terms would overrun.
    if (n < 0 || n > max_slots<M>()) vec_alloc_error();
    return (M *)vemo_alloc((uint32_t)((uint64_t)n * sizeof(M)), heap());
  }
  static P *alloc_record() { return (P *)vemo_alloc(sizeof(P), heap()); }
  // The first term's precision stands for the whole polynomial. The null test matters after clear,
  // which leaves nterms as it was; a polynomial without terms gives 0.
  static int first_prec(const P *p) { return p->nterms > 0 && p->terms ? D::prec(&p->terms[0].co) : 0; }

  // Every exponent vector has nbvars + nbparams entries, the variables first and the parameters
  // after them; eval relies on this order when it substitutes positions 0 to nbvars - 1.
  static void init(P *p, int nbvars, int nbparams, int nterms, int prec) {
    p->nbvars = nbvars;
    p->nbparams = nbparams;
    p->nterms = nterms;
    p->terms = alloc_terms(nterms);
    for (int t = 0; t < nterms; t++) mon_init(&p->terms[t], nbvars + nbparams, prec);
  }
  // The record comes from the heap as well. clear releases the terms but not this record, which
  // remains for the caller to give back.
  static P *init_ptr(int nbvars, int nbparams, int nterms, int prec) {
    P *p = alloc_record();
    init(p, nbvars, nbparams, nterms, prec);
    return p;
  }
  static void set_init_d(P *p, int nbvars, int nbparams, int nterms, const double *cos, const int *exps,
                         int prec) {
    init(p, nbvars, nbparams, nterms, prec);
    // exps is one flat table with w entries per term: with 2 variables and 1 parameter, term 2
    // starts at entry 6. The offset is computed in size_t so that a large table does not overflow
    // int.
    size_t w = (size_t)(nbvars + nbparams);
    for (int t = 0; t < nterms; t++) set_d(&p->terms[t], cos[t], exps + (size_t)t * w);
  }
  static void set_init(P *p, int nbvars, int nbparams, int nterms, E *const *cos, const int *exps, int prec) {
    init(p, nbvars, nbparams, nterms, prec);
    size_t w = (size_t)(nbvars + nbparams);
    for (int t = 0; t < nterms; t++) set2(&p->terms[t], cos[t], exps + (size_t)t * w);
  }
  // Nothing is allocated here: out must already hold at least in->nterms initialised terms, with
  // room for the exponents of in. init_copy prepares exactly that before it calls this.
  static void set(P *out, const P *in) {
    if (out == in) return;
    out->nbvars = in->nbvars;
    out->nbparams = in->nbparams;
    out->nterms = in->nterms;
    for (int t = 0; t < in->nterms; t++) mon_set(&out->terms[t], &in->terms[t]);
  }
  static void init_copy(P *out, const P *in) {
    // All terms of the copy are created at the precision of the first term of in, even where later
    // terms of in have another one.
    init(out, in->nbvars, in->nbparams, in->nterms, first_prec(in));
    set(out, in);
  }
  static P *copy_ptr(const P *in) {
    P *p = alloc_record();
    init_copy(p, in);
    return p;
  }
  // The counts stay; the null term array makes a second clear harmless.
  static void clear(P *p) {
    if (!p->terms) return;
    for (int t = 0; t < p->nterms; t++) mon_clear(&p->terms[t]);
    // The size is worked out again from nterms, so nterms must still be the count the array was
    // allocated with. This is why merge and compress leave it alone even when terms vanish.
    vemo_free_sized(p->terms, (uint32_t)((uint64_t)p->nterms * sizeof(M)), heap());
    p->terms = nullptr;
  }
  // The exponents stay in place; with a zero coefficient the terms count as absent in merge,
  // compress, subs and first_present.
  static void set_zero(P *p) {
    for (int t = 0; t < p->nterms; t++) D::zero(&p->terms[t].co);
  }
  static void swap_terms(P *p, int i, int j) { mon_swap(&p->terms[i], &p->terms[j]); }
  static void set_nbvars(P *p, int n) {
    p->nbvars = n;
    for (int t = 0; t < p->nterms; t++) vec_intgr_reduce_dim(&p->terms[t].exps, n);
  }
  static void set_nbparams(P *p, int n) {
    p->nbparams = n;
    for (int t = 0; t < p->nterms; t++) vec_intgr_reduce_dim(&p->terms[t].exps, p->nbvars);
  }
  // Both ends of the range belong to it: a = 2 and b = 4 leave 3 variables.
  static void shift_vars(P *p, int a, int b) {
    p->nbvars = b - a + 1;
    for (int t = 0; t < p->nterms; t++) vec_intgr_shift(&p->terms[t].exps, a, b);
  }
  // The term array first: the terms, and with them the coefficients' and
  // exponent vectors' pointers, lie inside it and travel with it.
  static void set_root(P *p) {
    if (!p->terms) return;
    set_object(heap(), (void **)&p->terms, (uint32_t)((uint64_t)p->nterms * sizeof(M)), 0);
    for (int t = 0; t < p->nterms; t++) mon_set_root(&p->terms[t]);
  }
  static void unset_root(P *p) {
    if (!p->terms) return;
    unset_object(heap(), p->terms);
    for (int t = 0; t < p->nterms; t++) mon_unset_root(&p->terms[t]);
  }
  static void out(const P *p) {
    for (int t = 0; t < p->nterms; t++) {
      mon_out(&p->terms[t]);
      printf("\n");
    }
  }

  // Merges every later term with the exponents of a present term into it:
  // the later one is left with coefficient 0 and all exponents 0.
  static void merge(P *p) {
    for (int i = 0; i < p->nterms; i++) {
      M *a = &p->terms[i];
      // An absent term collects nothing. Its exponents may be the zeros left by an earlier merge,
      // and it would otherwise draw the constant term into its own slot.
      if (D::is_zero(&a->co)) continue;
      size_t len = (size_t)a->exps.dim * sizeof(int);
      for (int j = i + 1; j < p->nterms; j++) {
        M *b = &p->terms[j];
        // The comparison uses the length of a for both vectors, so all terms must have the same
        // dimension. With dimension 0 every pair matches and the terms collapse into one constant.
        if (len && memcmp(a->exps.data, b->exps.data, len) != 0) continue;
        D::add(&a->co, &a->co, &b->co);
        // Once b is zero, a later pass of the outer loop skips it and its value is not counted
        // twice. For example 2xy, 3x, 5xy becomes 7xy, 3x and an absent term.
        D::zero(&b->co);
        if (b->exps.dim > 0) memset(b->exps.data, 0, (size_t)b->exps.dim * sizeof(int));
      }
    }
  }

  // Present terms to the front in their order; nterms is unchanged.
  static void compress(P *p) {
    if (p->nterms < 2) return;
    // w is the slot for the next present term, and w <= i holds throughout. Coefficients 0, 4, 0,
    // 7 become 4, 0, 0, 7 at i = 1 and 4, 7, 0, 0 at i = 3. Swapping instead of overwriting keeps
    // the storage of the absent terms in the array, where clear finds it.
    int w = 0;
    for (int i = 0; i < p->nterms; i++) {
      if (D::is_zero(&p->terms[i].co)) continue;
      if (i != w) mon_swap(&p->terms[i], &p->terms[w]);
      w++;
    }
  }

  // Variable i takes values[i - s], s <= i <= e, by one product per unit of
  // its exponent (an interval times itself is not a square), the terms
  // merged after each variable; then the present terms are compacted.
  static void subs(P *p, const V *values, int s, int e) {
    for (int i = s; i <= e; i++) {
      // values is indexed from the start of the range, not by variable number: its entry 0 belongs
      // to variable s.
      const E *x = &values->data[i - s];
      for (int t = 0; t < p->nterms; t++) {
        M *m = &p->terms[t];
        if (D::is_zero(&m->co)) continue;
        // The index is checked inside the term loop, after the test for absent terms, so a
        // polynomial with no present term accepts any range.
        if (i < 0 || i >= m->exps.dim) vec_index_error();
        // For 3x^2.y with x = 2 the coefficient goes 3, 6, 12 and the exponents become (0, 1). An
        // exponent of 0 gives no product.
        for (int k = m->exps.data[i]; k > 0; k--) D::mul(&m->co, &m->co, x);
        m->exps.data[i] = 0;
      }
      // Terms that differed in variable i alone now have equal exponents: 3x^2.y + 5x.y at x = 2
      // gives 12y + 10y, merged to 22y. The next variable then has fewer present terms to
      // multiply.
      merge(p);
    }
    // Moves the present terms to the front, so that a surviving term is found in slot 0.
    compress(p);
  }

  static void comp_subs(P *p, const V *values, const SetFn *f, int s, int e) {
    vemo_heap *h = heap();
    mark_heap(h);
    // An empty range, e < s, gives an empty scratch vector; no function is called and subs merely
    // compacts p.
    int n = e >= s ? e - s + 1 : 0;
    V x;
    Vec<E>::init3(&x, n, first_prec(p));
    // f[k] is applied to the value of variable s + k, and the result is held at the precision of
    // p's first term. values itself is not changed, and the functions' return values are not used.
    for (int k = 0; k < n; k++) f[k](&x.data[k], &values->data[k]);
    subs(p, &x, s, e);
    Vec<E>::clear(&x);
    // p was changed in place under the mark, so its terms are registered again before the
    // collection; the scratch vector is already released by then.
    set_root(p);
    collecte_heap(h);
    unmark_heap(h);
  }

  // Takes the first term in array order whose coefficient is not zero, or null when there is none;
  // set_first_present turns that null into the value 0.
  static const M *first_present(const P *p) {
    for (int t = 0; t < p->nterms; t++)
      if (!D::is_zero(&p->terms[t].co)) return &p->terms[t];
    return nullptr;
  }
  static void set_first_present(E *out, const P *p) {
    const M *m = first_present(p);
    if (m)
      D::copy(out, &m->co);
    else
      D::zero(out);
  }

  // Scratch terms of an evaluation: never below MPFR's default precision.
  static int eval_prec(int first) {
    // With MPFR's usual default of 53 bits, a first precision of 30 gives 53 and one of 100 stays
    // 100. A polynomial without terms passes 0 and so gets the default.
    int d = (int)mpfr_get_default_prec();
    return first > d ? first : d;
  }

  // Substitutes every variable into a scratch copy; what remains is the
  // value, or with parameters the coefficient of the first monomial in them.
  static void eval(const P *p, const V *values, E *out) {
    D::reinit(out);
    vemo_heap *h = heap();
    mark_heap(h);
    P s;
    init(&s, p->nbvars, p->nbparams, p->nterms, eval_prec(first_prec(p)));
    set(&s, p);
    // subs overwrites coefficients and exponents, hence the copy. With variables but no
    // parameters, the terms all end with zero exponents and merge into one. With a parameter, 2a.x
    // + 3b at x = 5 leaves 10a + 3b, and out receives 10.
    subs(&s, values, 0, p->nbvars - 1);
    set_first_present(out, &s);
    clear(&s);
    D::set_root(out);
    collecte_heap(h);
    unmark_heap(h);
  }

  // Term by term: coefficient times the exponent e of variable c, exponent
  // c lowered by 1 (not below 0).  out may be in.
  static void diff(P *out, const P *in, int c) {
    for (int t = 0; t < in->nterms; t++) {
      M *o = &out->terms[t];
      const M *m = &in->terms[t];
      // The exponent is read before anything is written, because o and m are the same term when
      // out is in.
      int e = m->exps.data[c];
      // 4x^3 becomes 12x^2 through the product 4 times 3. A term without variable c gets
      // coefficient 0 but keeps its slot, so out needs as many terms as in; its counts are not set
      // here.
      scalar_mul_d(o, m, (double)e);
      vec_intgr_set(&o->exps, &m->exps);
      o->exps.data[c] = e > 0 ? e - 1 : 0;
    }
  }

  // Differentiates into a scratch polynomial, then substitutes variables s to e, with values
  // starting at variable s. For x^2.y and c = 0 the scratch holds 2x.y, which x = 3 and y = 2 turn
  // into 6 and then 12. Variables outside the range stay symbolic, and out receives the
  // coefficient of the first present term.
  static void diff_eval(const P *p, const V *values, int c, E *out, int s, int e) {
    vemo_heap *h = heap();
    mark_heap(h);
    P d;
    // The scratch takes the first term's precision as it is, without the lower limit that eval
    // sets through eval_prec.
    init(&d, p->nbvars, p->nbparams, p->nterms, first_prec(p));
    diff(&d, p, c);
    subs(&d, values, s, e);
    set_first_present(out, &d);
    clear(&d);
    D::set_root(out);
    collecte_heap(h);
    unmark_heap(h);
  }

  // Initialises out itself, so out must not already hold storage, and the caller releases it as
  // uni_eval does. For n = 3 it holds x, x^2, x^3. The constant power has no entry; with n <= 0
  // the vector is empty but can still be cleared.
  static void uni_pows(V *out, const E *x, int n) {
    if (n <= 0) {
      Vec<E>::init(out);
      return;
    }
    Vec<E>::init3(out, n, D::prec(x));
    Arith<E>::pow(out, x, n);
  }

  // One scratch number, and for intervals one heap mark, for the whole sum.
  static void uni_eval_pows(const P *p, const V *pows, E *out) {
    FusedLoop<E> f;
    f.open();
    // out is zeroed before the terms are read, so it must be neither a coefficient of p nor an
    // entry of pows.
    D::zero(out);
    for (int t = 0; t < p->nterms; t++) {
      const M *m = &p->terms[t];
      // Exponent 0 of the vector is the one variable looked at. pows must reach the highest
      // exponent in p: 3x^2 + 5 with the powers 2, 4 gives 12 and then 17. A term without x has no
      // entry in the table and adds its coefficient directly.
      int e = m->exps.data[0];
      if (e > 0)
        D::mul_add(out, out, &m->co, &pows->data[e - 1], &f.t);
      else
        D::add(out, out, &m->co);
    }
    // The registration of out is handed to close as a callback, so that it runs as part of ending
    // the loop.
    f.close([&] { D::set_root(out); });
  }

  static void uni_eval(const P *p, const E *x, E *out) {
    D::reinit(out);
    vemo_heap *h = heap();
    mark_heap(h);
    // max_power_i reads the first term unconditionally, hence the test for an empty polynomial. A
    // result of 0 leads to an empty table, which uni_eval_pows does not index because no exponent
    // is above 0.
    int top = p->nterms > 0 ? max_power_i(p, 0) : 0;
    V pows;
    uni_pows(&pows, x, top);
    uni_eval_pows(p, &pows, out);
    // The table is released before the collection, and out alone is registered to outlive it.
    Vec<E>::clear(&pows);
    D::set_root(out);
    collecte_heap(h);
    unmark_heap(h);
  }

  // Row j of pw holds the powers of variable j: entry e - 1 is the e-th.
  static void eval_wt_pow_mat(E *out, const P *p, const PM *pw) {
    vemo_heap *h = heap();
    mark_heap(h);
    E t;
    // The running product is kept at the precision of out, not at that of the coefficients.
    D::init_prec(&t, D::prec(out));
    // Erases out before p and pw are read, so it must not lie in either.
    D::zero(out);
    for (int k = 0; k < p->nterms; k++) {
      const M *m = &p->terms[k];
      if (D::is_zero(&m->co)) continue;
      D::copy(&t, &m->co);
      // The loop stops at nbvars, so exponents of parameters have no effect on the value.
      for (int j = 0; j < p->nbvars; j++) {
        int e = m->exps.data[j];
        // One product per variable, where subs needs one per unit of the exponent: 2x^2.y^3 with
        // rows (3, 9) and (2, 4, 8) gives 18 and then 144. Row j must have at least e entries,
        // which sys_max_power_i can supply as the length for a whole system.
        if (e > 0) D::mul(&t, &t, &pw->rows[j].data[e - 1]);
      }
      D::add(out, out, &t);
    }
    D::clear(&t);
    D::set_root(out);
    collecte_heap(h);
    unmark_heap(h);
  }

  // Needs at least one term, since the first is read without a test. Terms with coefficient 0
  // count too, so the result can exceed the highest power actually present.
  static int max_power_i(const P *p, int i) {
    int r = p->terms[0].exps.data[i];
    for (int t = 1; t < p->nterms; t++)
      if (p->terms[t].exps.data[i] > r) r = p->terms[t].exps.data[i];
    return r;
  }

  // ----- systems

  static P *sys_init_ptr(int n) {
    if (n < 0 || n > max_slots<P>()) vec_alloc_error();
    return (P *)vemo_alloc((uint32_t)((uint64_t)n * sizeof(P)), heap());
  }
  // Clears the polynomials one by one; the array ps itself is not released here.
  static void sys_clear(P *ps, int n) {
    for (int k = 0; k < n; k++) clear(&ps[k]);
  }
  // The array is not registered here: set_object takes the address of the pointer variable, and ps
  // is merely a local copy of the caller's pointer. sys_unset_root does drop the array together
  // with its polynomials.
  static void sys_set_root(P *ps, int n) {
    for (int k = 0; k < n; k++) set_root(&ps[k]);
  }
  static void sys_unset_root(P *ps, int n) {
    unset_object(heap(), ps);
    for (int k = 0; k < n; k++) unset_root(&ps[k]);
  }
  // Needs n >= 1 and a term in every polynomial, because the first one is read before the loop and
  // max_power_i reads a first term each time.
  static int sys_max_power_i(const P *ps, int i, int n) {
    int r = max_power_i(&ps[0], i);
    for (int k = 1; k < n; k++) {
      int v = max_power_i(&ps[k], i);
      if (v > r) r = v;
    }
    return r;
  }
};

}  // namespace

// Precision 0 selects the branch of row_init that passes none on. Member functions of a class
// template are instantiated on use, so the integers need no pivoting or inversion rules for
// Mat<bz> to compile.
void mat_bz_init(mat_bz *m, int nrows, int ncols) { Mat<bz>::init(m, nrows, ncols, 0); }
void mat_bz_clear(mat_bz *m) { Mat<bz>::clear(m); }
void mat_bz_set_root(mat_bz *m) { Mat<bz>::set_root(m); }
// Row i receives the powers of v's entry i, as many as k's entry i asks for; this is the layout
// eval_wt_pow_mat reads.
void vec_bz_pow_rows(mat_bz *p, const vec_bz *v, const vec_intgr *k) { Mat<bz>::pow(p, v, k); }

}  // namespace sarn

// dom serves both as part of the C names and as the template argument, so it must be a plain type
// name. A new operation added here appears for intervals and integers alike and has to compile for
// both. The wrappers add no checks: get_term_p and get_pol_p return addresses inside the arrays,
// valid while these stay in place.
#define SARN_POL_DEFINE(dom)                                                                            \
  void mon_##dom##_init(mon_##dom *m, int n, int prec) { sarn::Pol<dom>::mon_init(m, n, prec); }        \
  void mon_##dom##_clear(mon_##dom *m) { sarn::Pol<dom>::mon_clear(m); }                                \
  void mon_##dom##_set_root(mon_##dom *m) { sarn::Pol<dom>::mon_set_root(m); }                          \
  void mon_##dom##_unset_root(mon_##dom *m) { sarn::Pol<dom>::mon_unset_root(m); }                      \
  void mon_##dom##_set_co_d(mon_##dom *m, double d) { sarn::Pol<dom>::set_co_d(m, d); }                 \
  void mon_##dom##_set_co(mon_##dom *m, const dom *c) { sarn::Pol<dom>::set_co(m, c); }                 \
  void mon_##dom##_set_exps(mon_##dom *m, const int *e) { sarn::Pol<dom>::set_exps(m, e); }             \
  void mon_##dom##_set_exp_i(mon_##dom *m, int v, int i) { sarn::Pol<dom>::set_exp_i(m, v, i); }        \
  void mon_##dom##_set(mon_##dom *o, const mon_##dom *m) { sarn::Pol<dom>::mon_set(o, m); }             \
  void mon_##dom##_copy(mon_##dom *o, const mon_##dom *m) { sarn::Pol<dom>::mon_set(o, m); }            \
  void mon_##dom##_set2(mon_##dom *m, const dom *c, const int *e) { sarn::Pol<dom>::set2(m, c, e); }    \
  void mon_##dom##_set_d(mon_##dom *m, double d, const int *e) { sarn::Pol<dom>::set_d(m, d, e); }      \
  void mon_##dom##_init_copy(mon_##dom *o, const mon_##dom *m) { sarn::Pol<dom>::mon_init_copy(o, m); } \
  void mon_##dom##_scalar_mul_d(mon_##dom *o, const mon_##dom *m, double x) {                           \
    sarn::Pol<dom>::scalar_mul_d(o, m, x);                                                              \
  }                                                                                                     \
  void mon_##dom##_scalar_mul(mon_##dom *o, const mon_##dom *m, const dom *c) {                         \
    sarn::Pol<dom>::scalar_mul(o, m, c);                                                                \
  }                                                                                                     \
  void mon_##dom##_divvar(mon_##dom *o, const mon_##dom *m, int i, double k) {                          \
    sarn::Pol<dom>::divvar(o, m, i, k);                                                                 \
  }                                                                                                     \
  int mon_##dom##_tdeg(const mon_##dom *m) { return sarn::Pol<dom>::tdeg(m); }                          \
  void mon_##dom##_swap(mon_##dom *a, mon_##dom *b) { sarn::Pol<dom>::mon_swap(a, b); }                 \
  void mon_##dom##_out(const mon_##dom *m) { sarn::Pol<dom>::mon_out(m); }                              \
                                                                                                        \
  void pol_##dom##_init(pol_##dom *p, int nv, int np, int nt, int prec) {                               \
    sarn::Pol<dom>::init(p, nv, np, nt, prec);                                                          \
  }                                                                                                     \
  pol_##dom *pol_##dom##_init_ptr(int nv, int np, int nt, int prec) {                                   \
    return sarn::Pol<dom>::init_ptr(nv, np, nt, prec);                                                  \
  }                                                                                                     \
  void pol_##dom##_init_copy(pol_##dom *o, const pol_##dom *p) { sarn::Pol<dom>::init_copy(o, p); }     \
  pol_##dom *pol_##dom##_copy_ptr(const pol_##dom *p) { return sarn::Pol<dom>::copy_ptr(p); }           \
  void pol_##dom##_set(pol_##dom *o, const pol_##dom *p) { sarn::Pol<dom>::set(o, p); }                 \
  void pol_##dom##_clear(pol_##dom *p) { sarn::Pol<dom>::clear(p); }                                    \
  void pol_##dom##_set_zero(pol_##dom *p) { sarn::Pol<dom>::set_zero(p); }                              \
  mon_##dom *pol_##dom##_get_term_p(const pol_##dom *p, int i) { return &p->terms[i]; }                 \
  void pol_##dom##_swap_terms(pol_##dom *p, int i, int j) { sarn::Pol<dom>::swap_terms(p, i, j); }      \
  void pol_##dom##_set_nbvars(pol_##dom *p, int n) { sarn::Pol<dom>::set_nbvars(p, n); }                \
  void pol_##dom##_set_nbparams(pol_##dom *p, int n) { sarn::Pol<dom>::set_nbparams(p, n); }            \
  void pol_##dom##_shift_vars(pol_##dom *p, int a, int b) { sarn::Pol<dom>::shift_vars(p, a, b); }      \
  void pol_##dom##_set_root(pol_##dom *p) { sarn::Pol<dom>::set_root(p); }                              \
  void pol_##dom##_unset_root(pol_##dom *p) { sarn::Pol<dom>::unset_root(p); }                          \
  void pol_##dom##_out(const pol_##dom *p) { sarn::Pol<dom>::out(p); }                                  \
  void pol_##dom##_collect(pol_##dom *p) { sarn::Pol<dom>::merge(p); }                                  \
  void pol_##dom##_compress(pol_##dom *p) { sarn::Pol<dom>::compress(p); }                              \
  void pol_##dom##_subs(pol_##dom *p, const vec_##dom *v, int s, int e) {                               \
    sarn::Pol<dom>::subs(p, v, s, e);                                                                   \
  }                                                                                                     \
  void pol_##dom##_comp_subs(pol_##dom *p, const vec_##dom *v, const dom##_set_fn *f, int s, int e) {   \
    sarn::Pol<dom>::comp_subs(p, v, f, s, e);                                                           \
  }                                                                                                     \
  void pol_##dom##_eval(const pol_##dom *p, const vec_##dom *v, dom *out) {                             \
    sarn::Pol<dom>::eval(p, v, out);                                                                    \
  }                                                                                                     \
  void pol_##dom##_diff(pol_##dom *o, const pol_##dom *p, int c) { sarn::Pol<dom>::diff(o, p, c); }     \
  void pol_##dom##_diff_eval(const pol_##dom *p, const vec_##dom *v, int c, dom *out, int s, int e) {   \
    sarn::Pol<dom>::diff_eval(p, v, c, out, s, e);                                                      \
  }                                                                                                     \
  void pol_##dom##_uni_pows(vec_##dom *o, const dom *x, int n) { sarn::Pol<dom>::uni_pows(o, x, n); }   \
  void pol_##dom##_uni_eval_pows(const pol_##dom *p, const vec_##dom *w, dom *out) {                    \
    sarn::Pol<dom>::uni_eval_pows(p, w, out);                                                           \
  }                                                                                                     \
  void pol_##dom##_uni_eval(const pol_##dom *p, const dom *x, dom *out) {                               \
    sarn::Pol<dom>::uni_eval(p, x, out);                                                                \
  }                                                                                                     \
  void pol_##dom##_eval_wt_pow_mat(dom *out, const pol_##dom *p, const mat_##dom *w) {                  \
    sarn::Pol<dom>::eval_wt_pow_mat(out, p, w);                                                         \
  }                                                                                                     \
  int pol_##dom##_max_power_i(const pol_##dom *p, int i) { return sarn::Pol<dom>::max_power_i(p, i); }  \
                                                                                                        \
  pol_##dom *pols_##dom##_init_ptr(int n) { return sarn::Pol<dom>::sys_init_ptr(n); }                   \
  pol_##dom *pols_##dom##_get_pol_p(pol_##dom *ps, int i) { return &ps[i]; }                            \
  void pols_##dom##_clear(pol_##dom *ps, int n) { sarn::Pol<dom>::sys_clear(ps, n); }                   \
  void pols_##dom##_set_root(pol_##dom *ps, int n) { sarn::Pol<dom>::sys_set_root(ps, n); }             \
  void pols_##dom##_unset_root(pol_##dom *ps, int n) { sarn::Pol<dom>::sys_unset_root(ps, n); }         \
  int pols_##dom##_max_power_i(const pol_##dom *ps, int i, int n) {                                     \
    return sarn::Pol<dom>::sys_max_power_i(ps, i, n);                                                   \
  }

extern "C" {
// The set_init functions are written out by hand after the two expansions because their signatures
// differ: the interval forms take a precision and the integer forms do not.
SARN_POL_DEFINE(bfi)
SARN_POL_DEFINE(bz)

void mon_bfi_set_init_d(mon_bfi *m, double d, const int *e, int n, int prec) {
  sarn::Pol<bfi>::set_init_d(m, d, e, n, prec);
}
void mon_bfi_set_init(mon_bfi *m, const bfi *c, const int *e, int n, int prec) {
  sarn::Pol<bfi>::set_init(m, c, e, n, prec);
}
void pol_bfi_set_init_d(pol_bfi *p, int nv, int np, int nt, const double *cos, const int *exps, int prec) {
  sarn::Pol<bfi>::set_init_d(p, nv, np, nt, cos, exps, prec);
}
// cos holds one pointer per term, not the numbers themselves; the values are copied into the new
// terms.
void pol_bfi_set_init(pol_bfi *p, int nv, int np, int nt, bfi *const *cos, const int *exps, int prec) {
  sarn::Pol<bfi>::set_init(p, nv, np, nt, cos, exps, prec);
}
// The integer forms pass 0 where the shared template expects a precision.
void mon_bz_set_init_d(mon_bz *m, double d, const int *e, int n) { sarn::Pol<bz>::set_init_d(m, d, e, n, 0); }
void mon_bz_set_init(mon_bz *m, const bz *c, const int *e, int n) { sarn::Pol<bz>::set_init(m, c, e, n, 0); }
void pol_bz_set_init_d(pol_bz *p, int nv, int np, int nt, const double *cos, const int *exps) {
  sarn::Pol<bz>::set_init_d(p, nv, np, nt, cos, exps, 0);
}
void pol_bz_set_init(pol_bz *p, int nv, int np, int nt, bz *const *cos, const int *exps) {
  sarn::Pol<bz>::set_init(p, nv, np, nt, cos, exps, 0);
}
}
