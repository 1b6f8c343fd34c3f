// The text front end of univariate isolation: a polynomial read from text
// (the degree, then the degree + 1 coefficients in decimal, constant term
// first), its isolating intervals written as text, one line "a/2^k b/2^l"
// per root.  Every failure gives null; nothing raises to the caller.
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo_impl.h"
#include "runtime/sarn_sys.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_sep(char c) { return is_blank(c) || c == ','; }

// An optional sign, then one decimal digit or more, over [s, e).
bool is_integer(const char *s, const char *e) {
  if (s < e && (*s == '+' || *s == '-')) s++;
  if (s == e) return false;
  for (; s < e; s++)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The host arrays the body holds while it may still raise: released by a
// raise (its integers cleared in host mode, where they were made).
struct held {
  mpz_ptr part;
  int part_degree;
  vemo_root_t *roots;
  int nroots;
  sarn_cleanup guard;
};

void held_release(void *data) {
  held *h = (held *)data;
  // vemo_roots_clear_coeffs and vemo_roots_clear enter and leave a level of
  // their own and clear in host mode.
  vemo_roots_clear_coeffs(h->part, h->part_degree);
  vemo_roots_clear(h->roots, h->nroots);
  h->part = nullptr;
  h->roots = nullptr;
}

// The text of the roots (malloc), or null when it cannot be allocated.
char *write_roots(const vemo_root_t *roots, int n) {
  size_t size = 1;
  for (int i = 0; i < n; i++) size += mpz_sizeinbase(roots[i].a, 10) + mpz_sizeinbase(roots[i].b, 10) + 64;
  char *text = (char *)vemo_malloc(size);
  if (!text) return nullptr;
  char *p = text;
  for (int i = 0; i < n; i++) {
    mpz_get_str(p, 10, roots[i].a);
    p += strlen(p);
    p += sprintf(p, "/2^%ld ", (long)roots[i].k);
    mpz_get_str(p, 10, roots[i].b);
    p += strlen(p);
    p += sprintf(p, "/2^%ld\n", (long)roots[i].l);
  }
  *p = '\0';
  return text;
}

// The body under the caller's level and heap mark: null for every failure.
char *string_body(const char *text, int bits, const vemo_isolate_options_t *options) {
  if (!text) return nullptr;
  const size_t len = strlen(text);
  char *s = (char *)sarn_heap_alloc(len + 1);
  memcpy(s, text, len + 1);
  char *end = s + len;
  // The degree: its token ends at the first blank (a comma belongs to it).
  char *p = s;
  while (p < end && is_blank(*p)) p++;
  char *q = p;
  while (q < end && !is_blank(*q)) q++;
  if (!is_integer(p, q)) return nullptr;
  *q = '\0';
  errno = 0;
  const long d = strtol(p, nullptr, 10);
  if (errno || d < 0 || d >= INT_MAX) return nullptr;
  p = q < end ? q + 1 : end;
  // Exactly d + 1 coefficient tokens, each checked and cut before anything
  // is sized by d.
  char *first = p;
  long count = 0;
  while (true) {
    while (p < end && is_sep(*p)) p++;
    if (p == end) break;
    q = p;
    while (q < end && !is_sep(*q)) q++;
    if (!is_integer(p, q) || count > d) return nullptr;
    *q = '\0';
    count++;
    p = q < end ? q + 1 : end;
  }
  if (count != d + 1) return nullptr;
  const int degree = (int)d;
  mpz_ptr c = (mpz_ptr)sarn_heap_alloc((size_t)(degree + 1) * sizeof(__mpz_struct));
  p = first;
  for (int i = 0; i <= degree; i++) {
    while (is_sep(*p) || *p == '\0') p++;
    mpz_init_set_str(&c[i], p + (*p == '+'), 10);
    p += strlen(p);
  }

  vemo_isolate_options_t o;
  if (options)
    o = *options;
  else
    vemo_isolate_options_default(&o);
  held h = {nullptr, -1, nullptr, 0, {}};
  sarn_cleanup_push(&h.guard, held_release, &h);
  mpz_srcptr poly = c;
  int pd = degree;
  char *result = nullptr;
  if (!o.squarefree) {
    const int sd = vemo_squarefree_part(&h.part, c, degree);
    if (sd < 0) goto done;
    h.part_degree = sd;
    if (sd < degree) {
      poly = h.part;
      pd = sd;
    }
    o.squarefree = 1;
  }
  h.nroots = vemo_isolate(&h.roots, poly, pd, &o);
  if (h.nroots < 0) {
    h.nroots = 0;
    goto done;
  }
  if (h.nroots > 0 && bits >= 1 && vemo_refine(h.roots, h.nroots, poly, pd, bits, o.threads, 1) != 1) goto done;
  result = write_roots(h.roots, h.nroots);
done:
  sarn_cleanup_pop(&h.guard);
  held_release(&h);
  return result;
}

// The last result of vemo_isolate_string_owned of each thread, freed when
// the thread ends.
pthread_once_t last_once = PTHREAD_ONCE_INIT;
pthread_key_t last_key;
void last_key_make() { pthread_key_create(&last_key, free); }

}  // namespace

extern "C" {

char *vemo_isolate_string(const char *text, int bits, const vemo_isolate_options_t *options) {
  char *volatile rc;
  VEMO_FRAME(rc, string_body(text, bits, options), nullptr);
  return rc;
}

char *vemo_isolate_string_opts(const char *text, int bits, int threads, int max_roots, int newton, int mode,
                               int squarefree) {
  const vemo_isolate_options_t o = {threads, max_roots, 0, 0, mode != 0, newton != 0, squarefree != 0};
  return vemo_isolate_string(text, bits, &o);
}

const char *vemo_isolate_string_owned(const char *text, int bits, int threads, int max_roots) {
  pthread_once(&last_once, last_key_make);
  free(pthread_getspecific(last_key));
  pthread_setspecific(last_key, nullptr);
  const vemo_isolate_options_t o = {threads, max_roots, 0, 0, 1, 1, 0};
  char *r = vemo_isolate_string(text, bits, &o);
  pthread_setspecific(last_key, r);
  return r ? r : "";
}

void vemo_string_free(char *text) { free(text); }

}  // extern "C"
