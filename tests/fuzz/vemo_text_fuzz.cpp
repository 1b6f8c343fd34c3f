// Fuzz target of the text front end of univariate isolation.  Any bytes (at
// most 2 KB) are read as a polynomial text, whole and refined to a few bits.
// The result is null or well formed: one line "a/2^k b/2^l" per root with
// k, l >= 0 and a/2^k <= b/2^l, at most as many lines as the degree, lines
// increasing; the owned variant gives the same text, or "" for null.  The
// text entries never raise and leave no computation level open.
#include <gmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo.h"
#include "runtime/sarn_memory.h"

namespace {

void require(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "vemo_text_fuzz: %s\n", what);
    abort();
  }
}

// Reads "a/2^k" at *p (an optional minus, digits, "/2^", digits) into q.
bool read_end(const char **p, mpq_t q) {
  const char *s = *p;
  const char *d = s + (*s == '-');
  const char *e = d;
  while (*e >= '0' && *e <= '9') e++;
  if (e == d || strncmp(e, "/2^", 3) != 0) return false;
  char num[2100];
  if ((size_t)(e - s) >= sizeof num) return false;
  memcpy(num, s, (size_t)(e - s));
  num[e - s] = '\0';
  e += 3;
  const char *f = e;
  long k = 0;
  while (*f >= '0' && *f <= '9') {
    k = k * 10 + (*f - '0');
    if (k > 100000) return false;
    f++;
  }
  if (f == e) return false;
  mpz_set_str(mpq_numref(q), num, 10);
  mpz_set_ui(mpq_denref(q), 1);
  mpz_mul_2exp(mpq_denref(q), mpq_denref(q), (mp_bitcnt_t)k);
  mpq_canonicalize(q);
  *p = f;
  return true;
}

void check_text(const char *text, long degree) {
  mpq_t lo, hi, prev;
  mpq_inits(lo, hi, prev, nullptr);
  const char *p = text;
  long lines = 0;
  while (*p) {
    require(read_end(&p, lo), "lower end");
    require(*p == ' ', "blank between the ends");
    p++;
    require(read_end(&p, hi), "upper end");
    require(*p == '\n', "end of line");
    p++;
    require(mpq_cmp(lo, hi) <= 0, "ends in order");
    if (lines > 0) require(mpq_cmp(prev, lo) <= 0, "lines increasing");
    mpq_set(prev, hi);
    lines++;
  }
  require(lines <= degree, "more roots than the degree");
  mpq_clears(lo, hi, prev, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 2048) return 0;
  static bool quiet = false;
  if (!quiet) {
    vemo_set_verbose(0);
    quiet = true;
  }
  char *text = (char *)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = '\0';
  const int bits = size > 0 ? data[0] % 16 : 0;
  char *a = vemo_isolate_string(text, 0, nullptr);
  require(memory_depth() == 0, "a level left open");
  if (a) {
    // The degree is the first token of an accepted text.
    const long degree = strtol(text, nullptr, 10);
    check_text(a, degree);
    char *b = vemo_isolate_string_opts(text, bits, 1, 0, 1, 1, 0);
    require(b != nullptr, "refinement failed where the isolation succeeded");
    check_text(b, degree);
    vemo_string_free(b);
  }
  const char *o = vemo_isolate_string_owned(text, 0, 1, 0);
  require(strcmp(o, a ? a : "") == 0, "the owned text differs");
  vemo_string_free(a);
  free(text);
  return 0;
}
