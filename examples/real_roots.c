/* The real roots of a univariate integer polynomial, isolated through the
 * host interface and printed in increasing order, one isolating interval a
 * line.
 *
 *     real_roots [--text] FILE [THREADS [BITS]]
 *
 * THREADS: 1 to 64, default the library's thread count; BITS: refine every
 * interval to a width of at most 2^-BITS (default: as isolated).
 *
 * The file holds the degree d followed by the d + 1 integer coefficients in
 * decimal, constant term first, separated by white space or commas.  The
 * program reads it into GMP integers itself and calls vemo_isolate (and
 * vemo_refine for BITS); with --text it hands the file's text to the
 * library's text front end instead (vemo_isolate_string_opts).  A line
 * "a/2^k b/2^l" is the open interval (a/2^k, b/2^l) holding exactly one
 * root, or that root itself when both ends are equal.  The number of roots
 * and the time go to standard error; on an error, its code and message, and
 * the exit status is 1.  Written in C against api/vemo.h and GMP only: the
 * library's frame, heap and error handling stay inside it. */
#define _POSIX_C_SOURCE 199309L
#include <errno.h>
#include <gmp.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "api/vemo.h"

/* The names of the library's statuses. */
static const char *status_name(int code) {
  static const char *names[] = {"ok",           "no solution",    "not zero-dimensional", "bad input",
                                "bad prime",    "internal error", "out of memory",        "interrupted"};
  return code <= 0 && code >= -7 ? names[-code] : "unknown error";
}

static int fail(int code, const char *fmt, const char *path, const char *what) {
  fprintf(stderr, "error %d (%s): ", code, status_name(code));
  fprintf(stderr, fmt, path, what);
  fputc('\n', stderr);
  return 1;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* The whole file in a malloc'd string, or null with errno set. */
static char *slurp(const char *path) {
  FILE *in = fopen(path, "rb");
  char *text = NULL;
  size_t len = 0, cap = 0, got;
  if (!in) return NULL;
  do {
    if (len + 4096 + 1 > cap) {
      char *t;
      cap = 2 * cap + 4096 + 1;
      t = (char *)realloc(text, cap);
      if (!t) {
        free(text);
        fclose(in);
        errno = ENOMEM;
        return NULL;
      }
      text = t;
    }
    got = fread(text + len, 1, 4096, in);
    len += got;
  } while (got > 0);
  fclose(in);
  text[len] = '\0';
  return text;
}

/* The next token of *p: skips the characters of `seps`, then cuts up to the
 * next one of them.  Null at the end of the text. */
static char *next_token(char **p, const char *seps) {
  char *s = *p, *e;
  while (*s && strchr(seps, *s)) s++;
  if (!*s) return NULL;
  for (e = s; *e && !strchr(seps, *e); e++) {
  }
  *p = *e ? e + 1 : e;
  *e = '\0';
  return s;
}

/* An optional sign, then at least one decimal digit. */
static int is_integer(const char *s) {
  if (*s == '+' || *s == '-') s++;
  if (!*s) return 0;
  for (; *s; s++)
    if (*s < '0' || *s > '9') return 0;
  return 1;
}

/* The polynomial of the text into *c (d + 1 integers, made here); returns 0
 * or prints the error and returns 1. */
static int read_poly(mpz_t **c, int *degree, char *text, const char *path) {
  char *p = text, *tok = next_token(&p, " \t\n\r");
  long d = -1, i;
  char count[64];
  if (tok && is_integer(tok)) {
    errno = 0;
    d = strtol(tok, NULL, 10);
    if (errno || d >= INT_MAX) d = -1;
  }
  if (d < 0) return fail(-3, "%s: not a degree: %.40s", path, tok ? tok : "");
  *c = NULL;
  for (i = 0; i <= d; i++) {
    tok = next_token(&p, " \t\n\r,");
    if (!tok) {
      sprintf(count, "%ld coefficients, %ld expected", i, d + 1);
      goto refuse;
    }
    if (!is_integer(tok)) {
      fprintf(stderr, "error -3 (bad input): %s: coefficient %ld is not a decimal integer: %.40s\n", path, i, tok);
      goto refused;
    }
    /* Grown as the tokens come: the degree alone sizes nothing. */
    if ((i & (i - 1)) == 0) {
      mpz_t *t = (mpz_t *)realloc(*c, (size_t)(2 * i + 1) * sizeof(mpz_t));
      if (!t) {
        sprintf(count, "no memory for %ld coefficients", i + 1);
        goto refuse;
      }
      *c = t;
    }
    mpz_init_set_str((*c)[i], tok + (tok[0] == '+'), 10);
  }
  if (next_token(&p, " \t\n\r,")) {
    sprintf(count, "more than %ld coefficients", d + 1);
    goto refuse;
  }
  while (d >= 0 && mpz_sgn((*c)[d]) == 0) mpz_clear((*c)[d--]);
  if (d < 0) {
    strcpy(count, "the zero polynomial: every real number is a root");
    i = 0;
    goto refuse;
  }
  *degree = (int)d;
  return 0;
refuse:
  fail(-3, "%s: %s", path, count);
refused:
  while (i-- > 0) mpz_clear((*c)[i]);
  free(*c);
  *c = NULL;
  return 1;
}

static void print_end(mpz_srcptr a, int k) { gmp_printf("%Zd/2^%d", a, k); }

/* Isolation on the program's own integers. */
static int run(const char *path, int threads, int bits) {
  vemo_isolate_options_t options;
  vemo_root_t *roots;
  mpz_t *c = NULL;
  double t;
  int d = -1, n, i;
  char *text = slurp(path);
  if (!text) return fail(-3, "%s: %s", path, strerror(errno));
  if (read_poly(&c, &d, text, path)) {
    free(text);
    return 1;
  }
  free(text);
  vemo_isolate_options_default(&options);
  options.threads = threads;
  t = now();
  n = vemo_isolate(&roots, c[0], d, &options);
  if (n > 0 && bits > 0 && vemo_refine(roots, n, c[0], d, bits, threads, 0) != 1) {
    vemo_roots_clear(roots, n);
    n = vemo_last_error_code() < 0 ? vemo_last_error_code() : -1;
  }
  t = now() - t;
  for (i = 0; i <= d; i++) mpz_clear(c[i]);
  free(c);
  if (n < 0) {
    fprintf(stderr, "error %d (%s): %s\n", n, status_name(n), vemo_last_error_msg());
    return 1;
  }
  for (i = 0; i < n; i++) {
    print_end(roots[i].a, roots[i].k);
    printf(" ");
    print_end(roots[i].b, roots[i].l);
    printf("\n");
  }
  vemo_roots_clear(roots, n);
  fprintf(stderr, "%d real roots, isolated in %.3f s (threads: %d)\n", n, t, threads);
  return 0;
}

/* Isolation through the text front end. */
static int run_text(const char *path, int threads, int bits) {
  char *text = slurp(path), *out;
  const char *p;
  double t;
  int n = 0;
  if (!text) return fail(-3, "%s: %s", path, strerror(errno));
  t = now();
  out = vemo_isolate_string_opts(text, bits, threads, 0, 1, 1, 0);
  t = now() - t;
  free(text);
  if (!out) return fail(-3, "%s: %s", path, "the text front end refused the file");
  for (p = out; *p; p++) n += *p == '\n';
  fputs(out, stdout);
  vemo_string_free(out);
  fprintf(stderr, "%d real roots, isolated in %.3f s (threads: %d)\n", n, t, threads);
  return 0;
}

/* A count from 1 to max, or -1. */
static long count_arg(const char *s, long max) {
  char *end;
  long v;
  errno = 0;
  v = strtol(s, &end, 10);
  return errno || *end || end == s || v < 1 || v > max ? -1 : v;
}

int main(int argc, char **argv) {
  int text_mode = 0, first = 1;
  long threads, bits = 0;
  if (argc > 1 && strcmp(argv[1], "--text") == 0) {
    text_mode = 1;
    first = 2;
  }
  if (argc - first < 1 || argc - first > 3) {
    fprintf(stderr, "usage: %s [--text] FILE [THREADS [BITS]]\n", argv[0]);
    return 2;
  }
  threads = vemo_nb_threads();
  if (argc - first >= 2 && (threads = count_arg(argv[first + 1], 64)) < 0) {
    fprintf(stderr, "%s: not a thread count from 1 to 64: %s\n", argv[0], argv[first + 1]);
    return 2;
  }
  if (argc - first == 3 && (bits = count_arg(argv[first + 2], 1000000)) < 0) {
    fprintf(stderr, "%s: not a number of bits from 1 to 1000000: %s\n", argv[0], argv[first + 2]);
    return 2;
  }
  vemo_set_verbose(0);
  return text_mode ? run_text(argv[first], (int)threads, (int)bits) : run(argv[first], (int)threads, (int)bits);
}
