// The record of one component over the rationals and its text format.
#include "rur/rur_qq.h"

#include <errno.h>
#include <limits.h>
#include <setjmp.h>
#include <string.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "types/scalar.h"

namespace {

// Largest variable number the reader accepts (it sizes the form).
constexpr long RUR_QQ_MAX_VAR = 1L << 20;
// Largest number of coefficients of one polynomial it accepts (a list
// beyond one heap block would end the process).
constexpr long RUR_QQ_MAX_LEN = 1L << 26;

// Separating variable, 1-based number of the variable of polys entry i >= 1.
int variable_of(const rur_qq *q, int i) {
  // With sep 1 (the second variable separates) entry 1 is variable 1 and entry 2 is variable 3;
  // number 2 has no entry. A linear form skips nothing.
  if (q->sep < 0) return i;
  return i <= q->sep ? i : i + 1;
}

// Starts with a blank because the caller has just written the line's tag. The zero polynomial
// comes out as " 0 den d", which read_fraction takes back as an empty coefficient list.
void write_poly(FILE *s, const dup_bz *P, const bz *den) {
  fprintf(s, " %d den ", P->dim);
  mpz_out_str(s, 10, den);
  for (int i = 0; i < P->dim; i++) {
    fputc(' ', s);
    mpz_out_str(s, 10, &P->data[i]);
  }
  fputc('\n', s);
}

// The reader's steps: each returns false on malformed input.
bool read_long(FILE *s, long *v) {
  // A successful scan does not reset errno, so a stale ERANGE would reject a good number.
  errno = 0;
  if (fscanf(s, "%ld", v) != 1) return false;
  return errno != ERANGE;
}

// The upper bound also keeps the callers' casts of a coefficient index to int in range.
bool read_count(FILE *s, long *n) { return read_long(s, n) && *n >= 0 && *n <= RUR_QQ_MAX_LEN; }

bool read_bz(FILE *s, bz *z) { return mpz_inp_str(z, s, 10) != 0; }

// "den" d c_0 .. c_{n-1}: the coefficients one at a time, never sized by n.
bool read_fraction(FILE *s, long n, dup_bz *P, bz *den) {
  char tok[16];
  if (fscanf(s, "%15s", tok) != 1 || strcmp(tok, "den") != 0) return false;
  if (!read_bz(s, den) || mpz_sgn(den) == 0) return false;
  vec_bz_resize(P, 0, 0);
  for (long i = 0; i < n; i++) {
    vec_bz_resize(P, (int)i + 1, 0);
    if (!read_bz(s, &P->data[i])) return false;
  }
  // The input may end in zero coefficients, while the record keeps its polynomials normalised.
  dup_bz_normalize(P);
  return true;
}

// Appends an entry to a list of polynomials and its denominators.
bool read_entry(FILE *s, bup_bz *polys, vec_bz *dens) {
  long n;
  if (!read_count(s, &n)) return false;
  int k = polys->dim;
  // Both lists grow before anything is read, so they keep equal lengths even when the entry turns
  // out malformed.
  bup_bz_resize(polys, k + 1, 0);
  vec_bz_resize(dens, k + 1, 0);
  mpz_set_ui(&dens->data[k], 1);
  return read_fraction(s, n, &polys->data[k], &dens->data[k]);
}

// What the lines tell about the number of variables, gathered until the end of input, when nvars
// and the form can be fixed.
struct reader_state {
  int have_form;
  // Largest k of a "num" line.
  long max_num;
  // Coefficients of the last "sep_lin" line, possibly fewer than nvars.
  vec_intgr list;
};

// Dispatches on the leading word of each item until the stream ends; an unknown word is malformed.
// Entries go into polys in the order of their lines, so "f" has to come first and the numerators
// in the writer's order.
int read_body(rur_qq *q, FILE *s, reader_state *st) {
  char tok[16];
  while (fscanf(s, "%15s", tok) == 1) {
    if (strcmp(tok, "sep_lin") == 0) {
      st->have_form = 1;
      vec_intgr_resize(&st->list, 0, 0);
      for (;;) {
        // The form carries no count: a blank announces another coefficient, and any other
        // character ends the list and is pushed back. A blank left before the newline makes
        // read_long run on into the next line and fail at its word.
        int c = getc(s);
        if (c != ' ' && c != '\t') {
          if (c != EOF) ungetc(c, s);
          break;
        }
        long v;
        if (!read_long(s, &v) || v < INT_MIN || v > INT_MAX) return 0;
        if (st->list.dim >= RUR_QQ_MAX_VAR) return 0;
        vec_intgr_resize(&st->list, st->list.dim + 1, 0);
        st->list.data[st->list.dim - 1] = (int)v;
      }
    } else if (strcmp(tok, "sep") == 0) {
      long k;
      if (!read_long(s, &k) || k < 0 || k > RUR_QQ_MAX_VAR) return 0;
      q->sep = (int)k - 1;
    } else if (strcmp(tok, "mult") == 0) {
      long m;
      if (!read_long(s, &m) || m < INT_MIN || m > INT_MAX) return 0;
      q->mult = (int)m;
    } else if (strcmp(tok, "den") == 0) {
      // Only the denominator polynomial gets here: the "den" inside an entry is consumed by
      // read_fraction.
      long n;
      if (!read_count(s, &n)) return 0;
      vec_bz_resize(&q->den_poly, 0, 0);
      for (long i = 0; i < n; i++) {
        vec_bz_resize(&q->den_poly, (int)i + 1, 0);
        if (!read_bz(s, &q->den_poly.data[i])) return 0;
      }
      dup_bz_normalize(&q->den_poly);
    } else if (strcmp(tok, "mfac") == 0) {
      long e;
      if (!read_long(s, &e) || e < 0 || e > INT_MAX) return 0;
      int k = q->mfac_exps.dim;
      vec_intgr_resize(&q->mfac_exps, k + 1, 0);
      q->mfac_exps.data[k] = (int)e;
      if (!read_entry(s, &q->mfac, &q->mfac_dens)) return 0;
    } else if (strcmp(tok, "f") == 0) {
      if (!read_entry(s, &q->polys, &q->dens)) return 0;
    } else if (strcmp(tok, "num") == 0) {
      long k;
      if (!read_long(s, &k) || k < 0 || k > RUR_QQ_MAX_VAR) return 0;
      // k only feeds the variable count; it does not choose the entry's place in polys.
      if (k > st->max_num) st->max_num = k;
      if (!read_entry(s, &q->polys, &q->dens)) return 0;
    } else {
      return 0;
    }
  }
  if (q->polys.dim == 0) return 0;
  // The separating variable has no "num" line, so its own number counts too: "sep 3" with
  // numerators 1 and 2 gives max(2, 3) = 3. A longer form raises n further, a shorter one is
  // padded with zeros below.
  long n = st->max_num > q->sep + 1 ? st->max_num : q->sep + 1;
  if (st->have_form && st->list.dim > n) n = st->list.dim;
  q->nvars = (int)n;
  if (st->have_form) {
    vec_intgr_resize(&q->form, 0, 0);
    vec_intgr_resize(&q->form, (int)n, 0);
    for (int i = 0; i < (int)n; i++) q->form.data[i] = i < st->list.dim ? st->list.data[i] : 0;
  } else {
    set_form(&q->form, (int)n, q->sep, 0);
    // Without a "sep_lin" line the linear form is unknown, so the 1 that set_form puts at entry 1
    // is wiped.
    if (q->sep < 0)
      for (int i = 0; i < (int)n; i++) q->form.data[i] = 0;
  }
  return 1;
}

}  // namespace

void rur_qq_init(rur_qq *q) {
  q->nvars = 0;
  q->sep = -1;
  vec_intgr_init(&q->form);
  bup_bz_init(&q->polys);
  vec_bz_init(&q->dens);
  vec_bz_init(&q->den_poly);
  q->mult = 1;
  q->nprimes = 0;
  bup_bz_init(&q->mfac);
  vec_bz_init(&q->mfac_dens);
  vec_intgr_init(&q->mfac_exps);
}

void rur_qq_clear(rur_qq *q) {
  vec_intgr_clear(&q->form);
  bup_bz_clear(&q->polys);
  vec_bz_clear(&q->dens);
  vec_bz_clear(&q->den_poly);
  bup_bz_clear(&q->mfac);
  vec_bz_clear(&q->mfac_dens);
  vec_intgr_clear(&q->mfac_exps);
  q->nvars = 0;
  q->sep = -1;
  q->nprimes = 0;
}

void rur_qq_set_root(rur_qq *q) {
  vec_intgr_set_root(&q->form);
  bup_bz_set_root(&q->polys);
  vec_bz_set_root(&q->dens);
  vec_bz_set_root(&q->den_poly);
  bup_bz_set_root(&q->mfac);
  vec_bz_set_root(&q->mfac_dens);
  vec_intgr_set_root(&q->mfac_exps);
}

// For n = 3, sep = -1, s = 5 the form is 5 1 0. With sep = -1 and n < 2, or sep >= n, it stays all
// zero.
void set_form(vec_intgr *form, int n, int sep, int s) {
  vec_intgr_resize(form, 0, 0);
  vec_intgr_resize(form, n, 0);
  for (int i = 0; i < n; i++) form->data[i] = 0;
  if (sep >= 0) {
    if (sep < n) form->data[sep] = 1;
  } else if (n >= 2) {
    form->data[0] = s;
    form->data[1] = 1;
  }
}

// Writes the items in the order read_body relies on. The multiplicity travels only with a stored
// denominator polynomial, and nprimes is not written, so neither survives a round trip otherwise.
void rur_qq_write(FILE *s, const rur_qq *q) {
  if (q->sep < 0) {
    fputs("sep_lin", s);
    for (int i = 0; i < q->nvars && i < q->form.dim; i++) fprintf(s, " %d", q->form.data[i]);
    fputc('\n', s);
  }
  fprintf(s, "sep %d\n", q->sep + 1);
  if (q->den_poly.dim > 0) {
    fprintf(s, "mult %d\nden %d", q->mult, q->den_poly.dim);
    for (int i = 0; i < q->den_poly.dim; i++) {
      fputc(' ', s);
      mpz_out_str(s, 10, &q->den_poly.data[i]);
    }
    fputc('\n', s);
  }
  for (int i = 0; i < q->polys.dim; i++) {
    if (i == 0)
      fputs("f", s);
    else
      fprintf(s, "num %d", variable_of(q, i));
    write_poly(s, &q->polys.data[i], &q->dens.data[i]);
  }
  for (int i = 0; i < q->mfac.dim; i++) {
    fprintf(s, "mfac %d", q->mfac_exps.data[i]);
    write_poly(s, &q->mfac.data[i], &q->mfac_dens.data[i]);
  }
}

int rur_qq_read(rur_qq *q, FILE *s) {
  vec_intgr_resize(&q->form, 0, 0);
  bup_bz_resize(&q->polys, 0, 0);
  vec_bz_resize(&q->dens, 0, 0);
  vec_bz_resize(&q->den_poly, 0, 0);
  bup_bz_resize(&q->mfac, 0, 0);
  vec_bz_resize(&q->mfac_dens, 0, 0);
  vec_intgr_resize(&q->mfac_exps, 0, 0);
  q->mult = 1;
  // Input without a "sep" line therefore takes the first variable as separating, unlike the -1 of
  // rur_qq_init.
  q->sep = 0;
  q->nvars = 0;
  reader_state st;
  st.have_form = 0;
  st.max_num = 0;
  vec_intgr_init(&st.list);
  // Any raise below (a heap refusal on a huge number) is a malformed input.
  sarn_thread_state *ts = &sarn_ts;
  volatile int own_host = ts->_sarn_host_depth;
  // Assigned after setjmp and read after a possible longjmp, which leaves a plain local
  // indeterminate.
  volatile int ok = 0;
  sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    ok = read_body(q, s, &st);
    // The frame lives on this stack, so it must be uninstalled before returning.
    sarn_error_clear(&f);
  } else {
    // A raise jumps over the code between it and this frame, so the depth is put back to its value
    // on entry.
    ts->_sarn_host_depth = own_host;
    ok = 0;
  }
  vec_intgr_clear(&st.list);
  return ok;
}
