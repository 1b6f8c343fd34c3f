// The token format of systems modulo a prime (reader and writer) and the kf
// reader of integer systems.
//
// Both readers take text from outside the library.  Every count, exponent
// and length read is checked before anything is allocated for it, and the
// scratch storage grows with the text actually read, never with a count the
// text announces: a short file with huge counts fails at its end without
// having asked for the memory.
#include "types/polys_text.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "runtime/sarn_error.h"
#include "types/polys_impl.h"
#include "types/primes.h"
#include "types/tuning.h"
#include "types/vec_impl.h"

namespace {

using sarn::heap;
using sarn::KF_EXP_MAX;
using sarn::KF_WHOLE_ROWS_MAX;
using sarn::POLYS_MAX_BZ;
using sarn::POLYS_MAX_I32;
using sarn::POLYS_TOKEN_MAX;
using sarn::vec_grow_capped;

// ---------------------------------------------------------------------------
// Token format

inline bool is_separator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Token {
  char s[POLYS_TOKEN_MAX + 1];  // NUL-terminated copy of the kept characters
  int len;                // kept characters (a NUL byte of the text counts)
};

// Reads the next token, skipping separators and comments; false at the end of
// the input.  The separator that ends a token is put back, so that nothing
// after the token is consumed.
bool next_token(FILE *in, Token *t) {
  int c;
  for (;;) {
    c = getc(in);
    if (c == EOF) return false;
    if (is_separator(c)) continue;
    if (c != '#') break;
    while ((c = getc(in)) != EOF && c != '\n') {
    }
    if (c == EOF) return false;
  }
  int n = 0;
  while (c != EOF && !is_separator(c)) {
    if (n < POLYS_TOKEN_MAX) t->s[n++] = (char)c;
    c = getc(in);
  }
  if (c != EOF) ungetc(c, in);
  t->s[n] = '\0';
  t->len = n;
  return true;
}

// The whole token is the keyword (an embedded NUL byte makes it differ).
bool is_keyword(const Token *t, const char *kw) {
  size_t n = strlen(kw);
  return (size_t)t->len == n && memcmp(t->s, kw, n) == 0;
}

inline bool is_c_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The standard decimal conversion of a signed 32-bit count or exponent: blanks,
// an optional sign, digits; it stops at the first other character, a token
// without digits reads as 0, and values beyond the 32-bit range saturate.
int64_t token_i32(const Token *t) {
  const char *s = t->s;
  while (is_c_space((unsigned char)*s)) s++;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; s++)
    if (v <= INT32_MAX) v = v * 10 + (*s - '0');  // stays below 2^35, then only saturates
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return v;
}

// The unsigned 64-bit conversion of a coefficient, saturating at 2^64 - 1.
// A minus sign is refused (false): the format writes no signs, and the
// standard conversion would negate modulo 2^64, which is not the written
// number modulo P.
bool token_u64(const Token *t, uint64_t *out) {
  const char *s = t->s;
  while (is_c_space((unsigned char)*s)) s++;
  if (*s == '-') return false;
  if (*s == '+') s++;
  uint64_t v = 0;
  bool sat = false;
  for (; *s >= '0' && *s <= '9'; s++) {
    unsigned d = (unsigned)(*s - '0');
    if (v > (UINT64_MAX - d) / 10) sat = true;
    if (!sat) v = v * 10 + d;
  }
  *out = sat ? UINT64_MAX : v;
  return true;
}

// Reads one token that must be the keyword kw, then one number.
bool keyword_and_count(FILE *in, const char *kw, int64_t *v) {
  Token t;
  if (!next_token(in, &t) || !is_keyword(&t, kw)) return false;
  if (!next_token(in, &t)) return false;
  *v = token_i32(&t);
  return true;
}

// The polynomials of a token text after its header, into scratch vectors
// that grow as terms are read.
bool read_token_polys(FILE *in, int64_t n, int64_t m, vec_intgr *counts, vec_intgr *exps, vec_zp32 *coeffs) {
  const zp32_mod *mod = &sarn_ts.sarn_zp32_mod;
  int64_t total = 0;
  Token t;
  for (int64_t i = 0; i < m; i++) {
    int64_t terms;
    if (!keyword_and_count(in, "poly", &terms)) return false;
    // Checked before any room is made for the terms.
    if (terms < 0 || total + terms > POLYS_MAX_I32 || n * (total + terms) > POLYS_MAX_I32) return false;
    vec_grow_capped(counts, i + 1, POLYS_MAX_I32);
    counts->data[i] = (int)terms;
    counts->dim = (int)(i + 1);
    for (int64_t k = 0; k < terms; k++) {
      uint64_t c;
      if (!next_token(in, &t) || !token_u64(&t, &c)) return false;
      vec_grow_capped(coeffs, total + 1, POLYS_MAX_I32);
      coeffs->data[total] = sarn::zp32_reduce_u64(c, mod);
      coeffs->dim = (int)(total + 1);
      for (int64_t j = 0; j < n; j++) {
        if (!next_token(in, &t)) return false;
        int64_t e = token_i32(&t);
        if (e < 0) return false;  // a polynomial has no negative exponents
        int64_t at = total * n + j;
        vec_grow_capped(exps, at + 1, POLYS_MAX_I32);
        exps->data[at] = (int)e;
        exps->dim = (int)(at + 1);
      }
      total++;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// kf format

// What at() reads beyond the last byte of the text.
constexpr int KF_END = -1;
// The head of a term that keeps the whole exponent row (on the tape as n
// exponents) instead of its pairs.
constexpr int KF_WHOLE_ROW = -1;
// Pointers of a name array that fits one heap block.
constexpr int64_t KF_MAX_NAMES = (int64_t)(SARN_HEAP_MAX / sizeof(char *));

inline bool kf_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool kf_digit(int c) { return c >= '0' && c <= '9'; }
inline bool kf_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool kf_name_start(int c) { return kf_alpha(c) || c == '_'; }
inline bool kf_name_char(int c) { return kf_alpha(c) || kf_digit(c) || c == '_'; }

struct Kf {
  unsigned char *text;  // the file, NUL-terminated at len
  int64_t len;          // bytes before the first NUL
  int64_t pos;
  int line;             // line of text[pos]; the file has < 2^31 bytes, so no wrap
  const char *err;
  int err_line;
  polys_names *names;
  int names_cap;
  uint32_t *slots;      // hash table of the names: 0 empty, else index + 1
  uint64_t mask;        // slots - 1 (a power of two)
  // The exponents.  With few names (whole_rows) the tape holds the row of
  // every term, as the system will, and the current row is the tape's last.
  // With more names a term's exponents are summed in one scratch row of all
  // the names and go to the tape when the term ends: as (variable, exponent)
  // pairs when that is shorter than the row, else as the row.  The system's
  // rows are then written from the tape once the number of terms is known,
  // so that no storage grows by a row of all the names per term.
  bool whole_rows;
  int *row;             // the current term's exponents
  int *scratch_row;     // the row of all the names, without whole_rows
  int *touched;         // the variables whose entry in the row is not 0
  int ntouched;         // (each once: at most one per name)
  vec_intgr heads;      // per term: its number of pairs, or KF_WHOLE_ROW
  vec_intgr tape;       // the pairs and rows, term after term
  int64_t nterms;
  int npolys;
  vec_intgr counts;     // terms of every polynomial
  vec_bz coeffs;        // coefficient of every term
  mpz_t num;
};

inline bool fail(Kf *k, const char *msg, int line) {
  k->err = msg;
  k->err_line = line;
  return false;
}

inline int at(const Kf *k) { return k->pos < k->len ? k->text[k->pos] : KF_END; }

// Skips white space; LF advances the line.
inline void skip_space(Kf *k) {
  while (k->pos < k->len && kf_space(k->text[k->pos])) {
    if (k->text[k->pos] == '\n') k->line++;
    k->pos++;
  }
}

// Appends a copy of text[a, b) to the name list.
bool add_name(Kf *k, int64_t a, int64_t b) {
  polys_names *nl = k->names;
  if (nl->count == k->names_cap) {
    if (k->names_cap == KF_MAX_NAMES) return fail(k, "system too large", 1);
    int64_t cap = k->names_cap == 0 ? 8 : 2 * (int64_t)k->names_cap;
    if (cap > KF_MAX_NAMES) cap = KF_MAX_NAMES;
    nl->names = (char **)vemo_realloc(nl->names, (uint32_t)(k->names_cap * sizeof(char *)),
                                      (uint32_t)(cap * sizeof(char *)), heap());
    k->names_cap = (int)cap;
  }
  size_t n = (size_t)(b - a);
  char *s = (char *)sarn_heap_alloc(n + 1);
  memcpy(s, k->text + a, n);
  s[n] = '\0';
  nl->names[nl->count++] = s;
  return true;
}

// Line 1, text[0, end): the variable names.
bool kf_names(Kf *k, int64_t end) {
  int64_t i = 0;
  for (;;) {
    while (i < end && kf_space(k->text[i])) i++;
    if (i == end) break;
    int c = k->text[i];
    if (c == ',') {
      i++;
      continue;
    }
    if (!kf_name_start(c)) return fail(k, "bad variable name", 1);
    int64_t a = i;
    while (i < end && kf_name_char(k->text[i])) i++;
    if (!add_name(k, a, i)) return false;
    while (i < end && kf_space(k->text[i])) i++;
    if (i < end && k->text[i] != ',') return fail(k, "bad variable name", 1);
  }
  if (k->names->count == 0) return fail(k, "no variable", 1);
  return true;
}

// Line 2, text[a, end): one non-negative decimal integer with optional white
// space around it; values beyond the 32-bit range read as 2147483647.
bool kf_characteristic(Kf *k, int64_t a, int64_t end, int *out) {
  int64_t i = a;
  while (i < end && kf_space(k->text[i])) i++;
  bool neg = false;
  if (i < end && (k->text[i] == '+' || k->text[i] == '-')) neg = k->text[i++] == '-';
  int64_t v = 0, digits = 0;
  for (; i < end && kf_digit(k->text[i]); i++, digits++)
    if (v <= INT32_MAX) v = v * 10 + (k->text[i] - '0');
  while (i < end && kf_space(k->text[i])) i++;
  if (digits == 0 || i != end || (neg && v != 0)) return fail(k, "bad characteristic", 2);
  *out = v > INT32_MAX ? INT32_MAX : (int)v;
  return true;
}

// Hash of a name: 64-bit FNV-1a over its bytes (one step per byte, taken as
// the name is scanned), then a finaliser so that the low bits, which choose
// the home slot, depend on every byte.
constexpr uint64_t FNV_START = 0xcbf29ce484222325u;
inline uint64_t fnv_step(uint64_t h, unsigned char c) { return (h ^ c) * 0x100000001b3u; }
inline uint64_t fnv_end(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdu;
  return h ^ (h >> 33);
}

// Name i is exactly the n bytes at s (name characters, never NUL): the
// comparison stops at the first difference, at the latest at the name's NUL.
inline bool name_is(const Kf *k, int i, const unsigned char *s, size_t n) {
  const unsigned char *name = (const unsigned char *)k->names->names[i];
  for (size_t j = 0; j < n; j++)
    if (name[j] != s[j]) return false;
  return name[n] == '\0';
}

// The slot of the first name equal to the n bytes at s, whose FNV-1a state
// is h, or the empty slot where the search stopped (linear probing; the table
// is never full).
uint32_t *name_slot(const Kf *k, uint64_t h, const unsigned char *s, size_t n) {
  uint64_t at = fnv_end(h) & k->mask;
  while (k->slots[at] != 0 && !name_is(k, (int)k->slots[at] - 1, s, n)) at = (at + 1) & k->mask;
  return &k->slots[at];
}

// The hash table of the names, on the default heap, at most half full.  A
// repeated name keeps the index of its first occurrence.
void index_names(Kf *k) {
  const int count = k->names->count;
  uint64_t size = sarn::POLYS_HASH_MIN_SLOTS;
  while (size < 2 * (uint64_t)count) size *= 2;
  // count < 2^29 (the name array fits a heap block), so a table of 2^29
  // slots, which fits one too, always keeps an empty slot.
  if (size * sizeof(uint32_t) > SARN_HEAP_MAX) size = (uint64_t)1 << 29;
  k->slots = (uint32_t *)sarn_heap_alloc(size * sizeof(uint32_t));
  memset(k->slots, 0, size * sizeof(uint32_t));
  k->mask = size - 1;
  for (int i = 0; i < count; i++) {
    const unsigned char *name = (const unsigned char *)k->names->names[i];
    uint64_t h = FNV_START;
    size_t n = 0;
    for (; name[n]; n++) h = fnv_step(h, name[n]);
    uint32_t *slot = name_slot(k, h, name, n);
    if (*slot == 0) *slot = (uint32_t)i + 1;
  }
}

// Starts a term: a zero exponent row and the coefficient -1 or +1.
bool kf_new_term(Kf *k, bool negative) {
  const int64_t n = k->names->count;
  if (k->nterms + 1 > POLYS_MAX_BZ || (k->nterms + 1) * n > POLYS_MAX_I32) return fail(k, "system too large", k->line);
  if (k->whole_rows) {
    vec_grow_capped(&k->tape, (k->nterms + 1) * n, POLYS_MAX_I32);
    k->row = k->tape.data + k->nterms * n;
    memset(k->row, 0, (size_t)n * sizeof(int));
    k->tape.dim = (int)((k->nterms + 1) * n);
  } else {
    for (int i = 0; i < k->ntouched; i++) k->row[k->touched[i]] = 0;
  }
  k->ntouched = 0;
  vec_grow_capped(&k->coeffs, k->nterms + 1, POLYS_MAX_BZ);
  bz *c = &k->coeffs.data[k->nterms];
  mpz_init_set_si(c, negative ? -1 : 1);
  k->coeffs.dim = (int)(k->nterms + 1);
  k->nterms++;
  return true;
}

// The exponents of a finished term onto the tape (a whole row is there
// already).  A term stores at most one entry per name, so the tape never
// outgrows the system's rows.
void kf_end_term(Kf *k) {
  if (k->whole_rows) return;
  const int n = k->names->count, pairs = k->ntouched;
  const bool whole = 2 * (int64_t)pairs >= n;
  vec_grow_capped(&k->heads, k->nterms, POLYS_MAX_I32);
  k->heads.data[k->heads.dim++] = whole ? KF_WHOLE_ROW : pairs;
  int64_t at = k->tape.dim, need = at + (whole ? n : 2 * pairs);
  vec_grow_capped(&k->tape, need, POLYS_MAX_I32);
  if (whole) {
    memcpy(k->tape.data + at, k->row, (size_t)n * sizeof(int));
  } else {
    for (int i = 0; i < pairs; i++) {
      k->tape.data[at + 2 * i] = k->touched[i];
      k->tape.data[at + 2 * i + 1] = k->row[k->touched[i]];
    }
  }
  k->tape.dim = (int)need;
}

// The rows of the system's terms written from the tape (the rows are zero).
void kf_rows_from_tape(const Kf *k, int *exps) {
  const int n = k->names->count;
  const int *p = k->tape.data;
  for (int64_t t = 0; t < k->nterms; t++) {
    int *row = exps + t * n;
    int h = k->heads.data[t];
    if (h == KF_WHOLE_ROW) {
      memcpy(row, p, (size_t)n * sizeof(int));
      p += n;
    } else {
      for (int i = 0; i < h; i++, p += 2) row[p[0]] = p[1];
    }
  }
}

// A run of digits at pos multiplied into the coefficient of the current term.
void kf_number(Kf *k) {
  int64_t a = k->pos;
  while (k->pos < k->len && kf_digit(k->text[k->pos])) k->pos++;
  bz *c = &k->coeffs.data[k->nterms - 1];
  if (k->pos - a <= 19) {
    uint64_t v = 0;
    for (int64_t i = a; i < k->pos; i++) v = v * 10 + (uint64_t)(k->text[i] - '0');
    mpz_mul_ui(c, c, v);
    return;
  }
  // GMP reads the digit string in place, NUL-terminated for the call (the
  // buffer is the reader's own and has a byte after the text).
  unsigned char saved = k->text[k->pos];
  k->text[k->pos] = '\0';
  mpz_set_str(k->num, (const char *)k->text + a, 10);
  k->text[k->pos] = saved;
  mpz_mul(c, c, k->num);
}

// A name at pos, with its optional "^" and exponent, added to the current
// term's row.
bool kf_power(Kf *k) {
  int64_t a = k->pos;
  uint64_t h = FNV_START;
  for (int c; k->pos < k->len && kf_name_char(c = k->text[k->pos]); k->pos++) h = fnv_step(h, (unsigned char)c);
  // The first name equal to text[a, pos), or -1.
  int var = (int)*name_slot(k, h, k->text + a, (size_t)(k->pos - a)) - 1;
  if (var < 0) return fail(k, "unknown variable", k->line);
  int64_t e = 1;
  skip_space(k);
  if (at(k) == '^') {
    k->pos++;
    skip_space(k);
    if (!kf_digit(at(k))) return fail(k, "bad exponent", k->line);
    e = 0;
    while (kf_digit(at(k))) {
      e = e * 10 + (k->text[k->pos++] - '0');
      if (e > KF_EXP_MAX) return fail(k, "exponent too large", k->line);
    }
  }
  int *slot = &k->row[var];
  if (*slot + e > KF_EXP_MAX) return fail(k, "exponent too large", k->line);
  if (*slot == 0 && e > 0) k->touched[k->ntouched++] = var;  // then positive
  *slot += (int)e;
  return true;
}

// One term at pos: factors joined by "*".
bool kf_term(Kf *k, bool negative) {
  if (!kf_new_term(k, negative)) return false;
  for (;;) {
    int c = at(k);
    if (kf_digit(c)) {
      kf_number(k);
    } else if (kf_name_start(c)) {
      if (!kf_power(k)) return false;
    } else {
      return fail(k, "unexpected character", k->line);
    }
    skip_space(k);
    c = at(k);
    if (c == '*') {
      k->pos++;
      skip_space(k);
      c = at(k);
      if (c == KF_END || c == ',') return fail(k, "dangling product", k->line);
      continue;
    }
    if (c == KF_END || c == '+' || c == '-' || c == ',') {
      kf_end_term(k);
      return true;
    }
    return fail(k, "unexpected character", k->line);
  }
}

// The polynomials from pos to the end of the text.
bool kf_polys(Kf *k) {
  for (;;) {
    int64_t terms = 0;
    for (;;) {
      // The run of signs (and white space) before a term.
      bool sign = false, negative = false;
      for (;;) {
        skip_space(k);
        int c = at(k);
        if (c != '+' && c != '-') break;
        sign = true;
        negative ^= c == '-';
        k->pos++;
      }
      int c = at(k);
      if (c == KF_END || c == ',') {
        if (terms > 0 ? sign : negative) return fail(k, "dangling sign", k->line);
        break;
      }
      if (!kf_term(k, negative)) return false;
      terms++;
    }
    if (terms > 0) {
      if ((int64_t)k->npolys + 2 > POLYS_MAX_I32) return fail(k, "system too large", k->line);
      vec_grow_capped(&k->counts, (int64_t)k->npolys + 1, POLYS_MAX_I32);
      k->counts.data[k->npolys++] = (int)terms;
      k->counts.dim = k->npolys;
    }
    if (at(k) == KF_END) break;
    k->pos++;  // the comma
  }
  if (k->npolys == 0) return fail(k, "no polynomial", k->line);
  return true;
}

void close_fd(void *data) { close(*(int *)data); }

// The whole file at path on the default heap, NUL-terminated, with its size
// in *size; null when it cannot be opened, sized by seeking to its end (a
// FIFO cannot), is 2 GiB or more, or cannot be read in full.  The descriptor
// is guarded while the heap allocates (an allocation may raise an interrupt).
unsigned char *read_whole_file(const char *path, int64_t *size) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
  // below, since it cannot be sized.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  sarn_cleanup guard;
  sarn_cleanup_push(&guard, close_fd, &fd);
  unsigned char *buf = nullptr;
  off_t end = lseek(fd, 0, SEEK_END);
  if (end >= 0 && end <= INT32_MAX && lseek(fd, 0, SEEK_SET) == 0) {
    int64_t n = end;
    buf = (unsigned char *)sarn_heap_alloc((size_t)n + 1);
    int64_t got = 0;
    while (got < n) {
      ssize_t r = read(fd, buf + got, (size_t)(n - got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
    if (got < n) {
      vemo_free(buf, heap());
      buf = nullptr;
    } else {
      buf[n] = '\0';
      *size = n;
    }
  }
  sarn_cleanup_pop(&guard);
  close(fd);
  return buf;
}

// The term counts of the polynomials turned, in place, into the offsets of
// a packed system: their prefix sums, one entry more.
void to_offsets(vec_intgr *c) {
  vec_grow_capped(c, (int64_t)c->dim + 1, POLYS_MAX_I32);
  int s = 0;
  for (int i = 0; i < c->dim; i++) {
    int n = c->data[i];
    c->data[i] = s;
    s += n;
  }
  c->data[c->dim++] = s;
}

// A vector moved into the system cut to its length: the system holds, and a
// collection of its roots keeps, what the system's own init would have made.
void cut_to_length(vec_intgr *v) {
  if (v->alloc == v->dim) return;
  v->data = (int *)vemo_realloc(v->data, (uint32_t)v->alloc * sizeof(int), (uint32_t)v->dim * sizeof(int), heap());
  v->alloc = v->dim;
}

// Reads the kf file at path into sys, the names and the characteristic,
// one stage after the other; false at the first failure, with its message
// in k.  The caller frees the text and the scratch storage in k.
bool kf_read(Kf *k, polys_bz *sys, int *characteristic, const char *path) {
  int64_t fsize = 0;
  k->text = read_whole_file(path, &fsize);
  if (!k->text) return fail(k, "cannot read the file", 0);
  const unsigned char *nul = (const unsigned char *)memchr(k->text, 0, (size_t)fsize);
  k->len = nul ? nul - k->text : fsize;

  const unsigned char *lf1 = (const unsigned char *)memchr(k->text, '\n', (size_t)k->len);
  if (!lf1) return fail(k, "no characteristic line", 1);
  if (!kf_names(k, lf1 - k->text)) return false;

  int64_t s2 = lf1 - k->text + 1;
  const unsigned char *lf2 = (const unsigned char *)memchr(k->text + s2, '\n', (size_t)(k->len - s2));
  int64_t e2 = lf2 ? lf2 - k->text : k->len;
  if (!kf_characteristic(k, s2, e2, characteristic)) return false;
  if (!lf2 || e2 + 1 == k->len) return fail(k, "no polynomial", 3);

  index_names(k);
  const int n = k->names->count;
  // Up to KF_WHOLE_ROWS_MAX names every term keeps the whole exponent row the
  // system stores, and the rows are moved into the system at the end.  With
  // more names a row per term would mostly hold zeros: terms keep only the
  // exponents they write (see Kf).
  k->whole_rows = n <= KF_WHOLE_ROWS_MAX;
  k->touched = (int *)sarn_heap_alloc((size_t)n * sizeof(int));
  if (!k->whole_rows) {
    k->scratch_row = (int *)sarn_heap_alloc((size_t)n * sizeof(int));
    memset(k->scratch_row, 0, (size_t)n * sizeof(int));
    k->row = k->scratch_row;
  }
  k->pos = e2 + 1;
  k->line = 3;
  if (!kf_polys(k)) return false;

  // The system: the term counts become its offsets, the coefficients and
  // whole rows are moved into it (swapped, not copied); rows kept on a tape
  // of pairs are written into zeros of the final size.
  polys_bz_clear(sys);
  sys->nvars = n;
  sys->npolys = k->npolys;
  to_offsets(&k->counts);
  cut_to_length(&k->counts);
  vec_intgr_swap(&sys->offsets, &k->counts);
  vec_bz_swap(&sys->coeffs, &k->coeffs);
  if (k->whole_rows) {
    cut_to_length(&k->tape);
    vec_intgr_swap(&sys->exps, &k->tape);
  } else {
    vec_intgr_init2(&sys->exps, (int)(k->nterms * n));
    kf_rows_from_tape(k, sys->exps.data);
  }
  return true;
}

}  // namespace

extern "C" {

int polys_zp32_read(polys_zp32 *sys, FILE *in, int *prime) {
  int64_t p, n, m;
  if (!keyword_and_count(in, "p", &p) || !keyword_and_count(in, "nvars", &n) ||
      !keyword_and_count(in, "npolys", &m))
    return 0;
  // Everything of the header is checked before anything changes.
  if (p < 2 || p > (1 << 30) - 1) return 0;
  if (n < 0 || m < 0 || m + 1 > POLYS_MAX_I32) return 0;
  *prime = (int)p;
  zp32_set_modulus((unsigned)p);

  vec_intgr counts, exps;
  vec_zp32 coeffs;
  vec_intgr_init(&counts);
  vec_intgr_init(&exps);
  vec_zp32_init(&coeffs);
  bool ok = read_token_polys(in, n, m, &counts, &exps, &coeffs);
  if (ok) {
    polys_zp32_init(sys, (int)n, (int)m, counts.data);
    if (exps.dim > 0) memcpy(sys->exps.data, exps.data, (size_t)exps.dim * sizeof(int));
    if (coeffs.dim > 0) memcpy(sys->coeffs.data, coeffs.data, (size_t)coeffs.dim * sizeof(zp32));
  }
  vec_zp32_clear(&coeffs);
  vec_intgr_clear(&exps);
  vec_intgr_clear(&counts);
  return ok ? 1 : 0;
}

void polys_zp32_write(FILE *out, const polys_zp32 *sys) {
  fprintf(out, "p %u\nnvars %d\nnpolys %d\n", sarn_ts.sarn_zp32_mod.p, sys->nvars, sys->npolys);
  if (sys->npolys == 0) return;
  const int n = sys->nvars;
  for (int i = 0; i < sys->npolys; i++) {
    int a = sys->offsets.data[i], b = sys->offsets.data[i + 1];
    fprintf(out, "poly %d\n", b - a);
    for (int t = a; t < b; t++) {
      fprintf(out, "%u", sys->coeffs.data[t]);
      const int *e = sys->exps.data + (size_t)t * n;
      for (int j = 0; j < n; j++) fprintf(out, " %d", e[j]);
      fputc('\n', out);
    }
  }
}

int polys_bz_read_kf(polys_bz *sys, polys_names *names, int *characteristic, const char *path, char *msg,
                     size_t size) {
  // The outputs of a failure from the start: no names, the empty system.
  names->count = 0;
  names->names = nullptr;
  polys_bz_init(sys, 1, 0, nullptr);

  Kf k;
  memset(&k, 0, sizeof k);
  k.names = names;
  vec_intgr_init(&k.counts);
  vec_intgr_init(&k.heads);
  vec_intgr_init(&k.tape);
  vec_bz_init(&k.coeffs);
  mpz_init(k.num);
  bool ok = kf_read(&k, sys, characteristic, path);
  mpz_clear(k.num);
  vec_bz_clear(&k.coeffs);
  vec_intgr_clear(&k.tape);
  vec_intgr_clear(&k.heads);
  vec_intgr_clear(&k.counts);
  vemo_free(k.touched, heap());
  vemo_free(k.scratch_row, heap());
  vemo_free(k.slots, heap());
  vemo_free(k.text, heap());
  if (ok) return 1;
  polys_names_clear(names);
  if (msg && size > 0) snprintf(msg, size, "line %d: %s", k.err_line, k.err);
  return 0;
}

}  // extern "C"
