// Fuzz target of the token reader.  Any bytes are read as a token text.  A
// refused text must leave the modulus as the reader's rules say; an accepted
// one must be a consistent system that, written and read back, gives the same
// system and, written again, the same text.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "types/polys.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

void require(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "polys_token_fuzz: %s\n", what);
    abort();
  }
}

void check_system(const polys_zp32 *s, unsigned p) {
  require(s->nvars >= 0 && s->npolys >= 0, "negative sizes");
  require(s->offsets.dim == s->npolys + 1 && s->offsets.data[0] == 0, "offsets");
  for (int i = 0; i < s->npolys; i++) require(s->offsets.data[i] <= s->offsets.data[i + 1], "offsets decrease");
  int64_t terms = s->offsets.data[s->npolys];
  require(s->coeffs.dim == terms, "coefficient count");
  require(s->exps.dim == terms * s->nvars, "exponent count");
  for (int t = 0; t < s->coeffs.dim; t++) require(s->coeffs.data[t] < p, "coefficient not reduced");
  for (int i = 0; i < s->exps.dim; i++) require(s->exps.data[i] >= 0, "negative exponent");
}

bool same(const polys_zp32 *a, const polys_zp32 *b) {
  return a->nvars == b->nvars && a->npolys == b->npolys && a->offsets.dim == b->offsets.dim &&
         a->exps.dim == b->exps.dim && a->coeffs.dim == b->coeffs.dim &&
         memcmp(a->offsets.data, b->offsets.data, (size_t)a->offsets.dim * sizeof(int)) == 0 &&
         (a->exps.dim == 0 || memcmp(a->exps.data, b->exps.data, (size_t)a->exps.dim * sizeof(int)) == 0) &&
         (a->coeffs.dim == 0 || memcmp(a->coeffs.data, b->coeffs.data, (size_t)a->coeffs.dim * sizeof(zp32)) == 0);
}

// The text of a system, malloc'd.
char *write_system(const polys_zp32 *s, size_t *len) {
  char *buf = nullptr;
  FILE *out = open_memstream(&buf, len);
  require(out != nullptr, "open_memstream");
  polys_zp32_write(out, s);
  fclose(out);
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!sarn_ts.vemo_default_heap->first) set_vemo_gc();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  zp32_set_modulus(7);

  // fmemopen wants at least one byte: an empty input is an empty file.
  FILE *in = size ? fmemopen((void *)data, size, "r") : fopen("/dev/null", "r");
  require(in != nullptr, "input stream");
  polys_zp32 s;
  int prime = -1;
  int ok = polys_zp32_read(&s, in, &prime);
  fclose(in);

  if (!ok) {
    // Refused in the header: nothing changed; later: the prime is current.
    if (prime == -1)
      require(sarn_ts.sarn_zp32_mod.p == 7, "modulus changed by a refused header");
    else
      require(prime >= 2 && prime < (1 << 30) && sarn_ts.sarn_zp32_mod.p == (unsigned)prime, "prime of a failure");
  } else {
    require(prime >= 2 && prime < (1 << 30) && sarn_ts.sarn_zp32_mod.p == (unsigned)prime, "prime");
    check_system(&s, (unsigned)prime);
    size_t len = 0;
    char *text = write_system(&s, &len);
    FILE *again = fmemopen(text, len, "r");
    require(again != nullptr, "second stream");
    polys_zp32 r;
    int prime2 = -1;
    require(polys_zp32_read(&r, again, &prime2) == 1, "written text refused");
    fclose(again);
    require(prime2 == prime, "prime changed");
    require(same(&s, &r), "written text reads as another system");
    size_t len2 = 0;
    char *text2 = write_system(&r, &len2);
    require(len2 == len && memcmp(text, text2, len) == 0, "second writing differs");
    free(text2);
    free(text);
    polys_zp32_clear(&r);
    polys_zp32_clear(&s);
  }
  restore_heap(h);
  unmark_heap(h);
  return 0;
}
