// The token format (read and written) and the kf reader.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <dirent.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "test_support.h"
#include "types/polys.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

class InHeap : public HeapTest {
 protected:
  // Bytes in use on the current page: what the heap handed out lately.
  uint64_t in_use() const { return (uint64_t)(h->current->cur - h->current->start) + h->bytes; }
};

// ---------------------------------------------------------------------------
// Token format

// Reads a text; the stream's remaining bytes go to *rest.
int read_text(const std::string &text, polys_zp32 *sys, int *prime, std::string *rest = nullptr) {
  std::string copy = text.empty() ? std::string(" ") : text;  // fmemopen wants a byte
  FILE *f = fmemopen(copy.data(), text.empty() ? 0 : copy.size(), "r");
  if (!f) f = fmemopen(copy.data(), copy.size(), "r");
  int ok = polys_zp32_read(sys, f, prime);
  if (rest) {
    rest->clear();
    int c;
    while ((c = getc(f)) != EOF) rest->push_back((char)c);
  }
  fclose(f);
  return ok;
}

std::string write_text(const polys_zp32 *sys) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  polys_zp32_write(f, sys);
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

// Coefficient and exponents of every term of a system, polynomial by polynomial.
using Terms = std::vector<std::vector<std::vector<long>>>;

Terms terms_of(const polys_zp32 &s) {
  Terms out;
  for (int i = 0; i < s.npolys; i++) {
    std::vector<std::vector<long>> p;
    for (int t = s.offsets.data[i]; t < s.offsets.data[i + 1]; t++) {
      std::vector<long> row = {(long)s.coeffs.data[t]};
      for (int j = 0; j < s.nvars; j++) row.push_back(s.exps.data[(size_t)t * s.nvars + j]);
      p.push_back(row);
    }
    out.push_back(p);
  }
  return out;
}

class Token : public InHeap {
 protected:
  void SetUp() override {
    InHeap::SetUp();
    zp32_set_modulus(7);
  }
};

TEST_F(Token, WriterLayout) {
  zp32_set_modulus(101);
  const int counts[] = {2, 2};
  polys_zp32 s;
  polys_zp32_init(&s, 2, 2, counts);
  const int exps[] = {2, 1, 0, 0, 0, 1, 0, 0};
  const zp32 cs[] = {1, 100, 3, 100};
  memcpy(s.exps.data, exps, sizeof exps);
  memcpy(s.coeffs.data, cs, sizeof cs);
  EXPECT_EQ(write_text(&s), "p 101\nnvars 2\nnpolys 2\npoly 2\n1 2 1\n100 0 0\npoly 2\n3 0 1\n100 0 0\n");
  polys_zp32_clear(&s);
  polys_zp32_init(&s, 3, 0, nullptr);
  EXPECT_EQ(write_text(&s), "p 101\nnvars 3\nnpolys 0\n");
  polys_zp32_clear(&s);
}

// Random systems (zero-term polynomials and no variable included) written and
// read back at the same prime, compared term by term.
TEST_F(Token, WriteThenReadReproduces) {
  std::mt19937 rng(99);
  for (unsigned p : {2u, 101u, 65521u, 1073741789u, 1073741823u}) {
    for (int round = 0; round < 20; round++) {
      zp32_set_modulus(p);
      int n = (int)(rng() % 5), m = (int)(rng() % 6);
      std::vector<int> counts(m);
      for (int &c : counts) c = (int)(rng() % 5);
      polys_zp32 s;
      polys_zp32_init(&s, n, m, counts.data());
      for (int t = 0; t < s.coeffs.dim; t++) s.coeffs.data[t] = rng() % p;
      for (int i = 0; i < s.exps.dim; i++) s.exps.data[i] = rng() % 3 == 0 ? (int)(rng() & INT_MAX) : (int)(rng() % 4);
      std::string text = write_text(&s);
      zp32_set_modulus(3);  // the reader sets the text's prime again
      polys_zp32 r;
      int prime = 0;
      ASSERT_EQ(read_text(text, &r, &prime), 1) << text;
      EXPECT_EQ(prime, (int)p);
      EXPECT_EQ(sarn_ts.sarn_zp32_mod.p, p);
      EXPECT_EQ(r.nvars, n);
      EXPECT_EQ(r.npolys, m);
      EXPECT_EQ(std::vector<int>(r.offsets.data, r.offsets.data + r.offsets.dim),
                std::vector<int>(s.offsets.data, s.offsets.data + s.offsets.dim));
      EXPECT_EQ(terms_of(r), terms_of(s));
      EXPECT_EQ(write_text(&r), text);
      polys_zp32_clear(&r);
      polys_zp32_clear(&s);
    }
  }
}

// The prime's range: a refused header changes neither the caller's int nor
// the thread's modulus.
TEST_F(Token, PrimeRange) {
  struct {
    const char *p;
    int ok;
  } cases[] = {{"1", 0},          {"0", 0},          {"-7", 0},         {"1073741824", 0},
               {"2147483647", 0}, {"99999999999", 0}, {"1073741823", 1}, {"2", 1},
               {"+13", 1},        {"13x", 1},        {"x13", 0}};
  for (auto &c : cases) {
    zp32_set_modulus(7);
    int prime = -42;
    polys_zp32 s;
    std::string text = std::string("p ") + c.p + "\nnvars 1\nnpolys 0\n";
    ASSERT_EQ(read_text(text, &s, &prime), c.ok) << c.p;
    if (c.ok) {
      EXPECT_EQ(prime, (int)strtol(c.p, nullptr, 10));
      EXPECT_EQ(sarn_ts.sarn_zp32_mod.p, (unsigned)prime);
      polys_zp32_clear(&s);
    } else {
      EXPECT_EQ(prime, -42) << c.p;
      EXPECT_EQ(sarn_ts.sarn_zp32_mod.p, 7u) << c.p;
    }
  }
}

TEST_F(Token, CoefficientsAreReduced) {
  const char *text =
      "p 101 nvars 1 npolys 1 poly 6\n"
      "205 0\n"
      "18446744073709551615 1\n"
      "99999999999999999999999999 2\n"  // saturates at 2^64 - 1
      "+5 3\n"
      "101 4\n"
      "12#3 5\n";  // "#" inside a token: the conversion stops there
  polys_zp32 s;
  int prime = 0;
  ASSERT_EQ(read_text(text, &s, &prime), 1);
  uint64_t top = (uint64_t)(~0ull % 101);
  EXPECT_EQ(terms_of(s), (Terms{{{3, 0}, {(long)top, 1}, {(long)top, 2}, {5, 3}, {0, 4}, {12, 5}}}));
  polys_zp32_clear(&s);
}

TEST_F(Token, CommentsCrLfAndSeparators) {
  const char *text =
      "# any text\r\n"
      "p\t101 # the prime\r\n"
      "nvars 2\r\n"
      "#\n"
      "npolys 2\r\n"
      "poly 1\r\n"
      "  7\t1 2\r\n"
      "poly 0 # empty\n"
      "# a last comment without LF";
  polys_zp32 s;
  int prime = 0;
  ASSERT_EQ(read_text(text, &s, &prime), 1);
  EXPECT_EQ(terms_of(s), (Terms{{{7, 1, 2}}, {}}));
  polys_zp32_clear(&s);

  // VT, FF and NUL are token characters, not separators.
  std::string vt = std::string("p 101 nvars\v 1 npolys 0");
  EXPECT_EQ(read_text(vt, &s, &prime), 0);
  std::string nul = std::string("p 101 nvars\0 1 npolys 0", 23);
  EXPECT_EQ(read_text(nul, &s, &prime), 0);
  std::string vt_number = std::string("p 101 nvars \v1 npolys 0");
  ASSERT_EQ(read_text(vt_number, &s, &prime), 1);  // the conversion skips a leading VT
  EXPECT_EQ(s.nvars, 1);
  polys_zp32_clear(&s);
}

TEST_F(Token, KeywordsAreWholeTokens) {
  for (const char *text : {"p 5 NVARS 1 npolys 0", "p 5 nvars: 1 npolys 0", "P 5 nvars 1 npolys 0",
                           "p 5 nvars 1 npolys 1 polys 0", "p 5 nvars 1 npolys 1 Poly 0", "p5 nvars 1 npolys 0",
                           "p 5 npolys 1 nvars 0"}) {
    polys_zp32 s;
    int prime = 0;
    EXPECT_EQ(read_text(text, &s, &prime), 0) << text;
  }
}

TEST_F(Token, ReadsNothingAfterTheLastToken) {
  polys_zp32 s;
  int prime = 0;
  std::string rest;
  ASSERT_EQ(read_text("p 11 nvars 0 npolys 0\nnext system", &s, &prime, &rest), 1);
  EXPECT_EQ(s.npolys, 0);
  EXPECT_EQ(s.offsets.dim, 1);
  EXPECT_EQ(rest, "\nnext system");
  polys_zp32_clear(&s);
  ASSERT_EQ(read_text("p 11 nvars 1 npolys 1 poly 1 4 9 p 13", &s, &prime, &rest), 1);
  EXPECT_EQ(rest, " p 13");
  polys_zp32_clear(&s);
}

// A token of 70 characters counts by its first 63, and the next token starts
// after the separator that ends it.
TEST_F(Token, LongTokensAreCut) {
  std::string zeros(67, '0');
  std::string text = "p 101 nvars 2 npolys 1 poly 1 1 " + zeros + "123 " + zeros + "1234\t" + "\n";
  ASSERT_EQ(zeros.size() + 3, 70u);
  polys_zp32 s;
  int prime = 0;
  ASSERT_EQ(read_text(text, &s, &prime), 1);
  EXPECT_EQ(terms_of(s), (Terms{{{1, 0, 0}}}));
  polys_zp32_clear(&s);
  // A long keyword-like token is no keyword.
  std::string kw = std::string(64, 'p') + " 5 nvars 1 npolys 0";
  EXPECT_EQ(read_text(kw, &s, &prime), 0);
}

// Failures after the header keep the prime and leave the output untouched.
TEST_F(Token, FailuresAfterTheHeader) {
  const char *texts[] = {
      "p 13 nvars 2 npolys 2 poly 1 1 2 3",             // second polynomial missing
      "p 13 nvars 2 npolys 1 poly 2 1 2 3 4 5",         // last exponent missing
      "p 13 nvars 2 npolys 1 pol 1 1 2 3",              // wrong keyword
      "p 13 nvars 2 npolys 1 poly -1",                  // negative term count
      "p 13 nvars 2 npolys 1 poly 1 -4 1 1",            // signed coefficient
      "p 13 nvars 2 npolys 1 poly 1 4 1 -1",            // negative exponent
      "p 13 nvars 2 npolys 1 poly 536870904",           // 2 * T entries beyond a heap block
      "p 13 nvars 1 npolys 2 poly 1073741807 poly 1",   // total terms beyond a heap block
      "p 13 nvars 1 npolys 1 poly 2147483647",          // huge count, then the end
      "p 13 nvars 1 npolys 1 poly 100000000 1 0",       // a count within the limits, then the end
      "p 13 nvars 1000000 npolys 1 poly 1 1 0 0",       // a long row within the limits, then the end
      "p 13 nvars 2147483647 npolys 1 poly 1 1",        // huge row, then the end
      "p 13 nvars 3 npolys 1073741806",                 // huge polynomial count, then the end
  };
  for (const char *text : texts) {
    zp32_set_modulus(7);
    polys_zp32 s;
    memset(&s, 0xA5, sizeof s);
    polys_zp32 before = s;
    int prime = 0;
    uint64_t used = in_use();
    EXPECT_EQ(read_text(text, &s, &prime), 0) << text;
    EXPECT_EQ(prime, 13) << text;
    EXPECT_EQ(sarn_ts.sarn_zp32_mod.p, 13u) << text;
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0) << text;
    // Nothing of the size the counts announce was asked for.
    EXPECT_LT(in_use() - used, 1u << 20) << text;
  }
}

// Refused in the header: negative counts and more polynomials than offsets a
// heap block can hold.  Nothing changes and nothing is allocated.
TEST_F(Token, HeaderRefusals) {
  for (const char *text : {"p 13 nvars -1 npolys 0", "p 13 nvars 1 npolys -1", "p 13 nvars 1 npolys 1073741807",
                           "p 13 nvars 1", "p 13", "", "   # only a comment", "nvars 1 p 13 npolys 0"}) {
    zp32_set_modulus(7);
    polys_zp32 s;
    int prime = -1;
    char *cur = h->current->cur;
    EXPECT_EQ(read_text(text, &s, &prime), 0) << text;
    EXPECT_EQ(prime, -1) << text;
    EXPECT_EQ(sarn_ts.sarn_zp32_mod.p, 7u) << text;
    EXPECT_EQ(h->current->cur, cur) << text;
  }
}

// Every prefix of a valid text: a read fails, or it succeeds with the whole
// system once the last token is complete.
TEST_F(Token, TruncatedTexts) {
  std::string text = "p 31 nvars 2 npolys 2 # c\npoly 2\n40 1 0\n7 0 3\npoly 1\n1 0 0\n";
  polys_zp32 full;
  int prime = 0;
  ASSERT_EQ(read_text(text, &full, &prime), 1);
  Terms expect = terms_of(full);
  polys_zp32_clear(&full);
  size_t last = text.rfind("0\n") + 1;
  for (size_t len = 0; len < text.size(); len++) {
    polys_zp32 s;
    int ok = read_text(text.substr(0, len), &s, &prime);
    EXPECT_EQ(ok, len >= last ? 1 : 0) << len;
    if (ok) {
      EXPECT_EQ(terms_of(s), expect);
      polys_zp32_clear(&s);
    }
  }
}

// ---------------------------------------------------------------------------
// kf format

struct KfResult {
  int ok;
  std::string msg;
  int characteristic;
  std::vector<std::string> names;
  polys_bz sys;
};

class Kf : public InHeap {
 protected:
  std::string path;
  void SetUp() override {
    InHeap::SetUp();
    path = testing::TempDir() + "polys_text_test_" + std::to_string(getpid()) + ".kf";
  }
  void TearDown() override {
    unlink(path.c_str());
    InHeap::TearDown();
  }

  KfResult read_file(const std::string &p, int characteristic = -99) {
    KfResult r;
    char msg[128];
    strcpy(msg, "untouched");
    polys_names nl;
    r.characteristic = characteristic;
    r.ok = polys_bz_read_kf(&r.sys, &nl, &r.characteristic, p.c_str(), msg, sizeof msg);
    r.msg = msg;
    for (int i = 0; i < nl.count; i++) r.names.push_back(nl.names[i]);
    if (r.ok) {
      EXPECT_EQ(nl.count, r.sys.nvars);
      // No room beyond the system's offsets and rows (a collection of their
      // roots keeps all of it).
      EXPECT_EQ(r.sys.offsets.alloc, r.sys.offsets.dim);
      EXPECT_EQ(r.sys.exps.alloc, r.sys.exps.dim);
      polys_names_clear(&nl);
    } else {
      // The outputs of a failure.
      EXPECT_EQ(nl.count, 0);
      EXPECT_EQ(nl.names, nullptr);
      EXPECT_EQ(r.sys.nvars, 1);
      EXPECT_EQ(r.sys.npolys, 0);
      EXPECT_EQ(r.sys.offsets.dim, 1);
      EXPECT_EQ(r.sys.offsets.data[0], 0);
      EXPECT_EQ(r.sys.exps.dim, 0);
      EXPECT_EQ(r.sys.coeffs.dim, 0);
    }
    return r;
  }

  KfResult read(const std::string &text, int characteristic = -99) {
    std::ofstream(path, std::ios::binary) << text;
    return read_file(path, characteristic);
  }

  // The terms as text: "c:e0,e1,..." per term, polynomials separated by " | ".
  static std::string show(const polys_bz &s) {
    std::string out;
    for (int i = 0; i < s.npolys; i++) {
      if (i) out += " | ";
      for (int t = s.offsets.data[i]; t < s.offsets.data[i + 1]; t++) {
        if (t > s.offsets.data[i]) out += " ";
        char *c = mpz_get_str(nullptr, 10, &s.coeffs.data[t]);
        out += c;
        void (*freefunc)(void *, size_t);
        mp_get_memory_functions(nullptr, nullptr, &freefunc);
        freefunc(c, strlen(c) + 1);
        out += ":";
        for (int j = 0; j < s.nvars; j++) out += (j ? "," : "") + std::to_string(s.exps.data[(size_t)t * s.nvars + j]);
      }
    }
    return out;
  }
};

TEST_F(Kf, Example) {
  KfResult r = read("x, y\n0\nx^2 + y^2 - 1, x - y");
  ASSERT_EQ(r.ok, 1) << r.msg;
  EXPECT_EQ(show(r.sys), "1:2,0 1:0,2 -1:0,0 | 1:1,0 -1:0,1");
  polys_bz_clear(&r.sys);
}

TEST_F(Kf, Accepted) {
  struct {
    std::string text;
    const char *terms;
    int characteristic;
  } cases[] = {
      {"x,y\n0\nx+y", "1:1,0 1:0,1", 0},
      {" , x , y , \n0\nx+y", "1:1,0 1:0,1", 0},
      {"\t_a1 ,\r\n  +5  \r\n_a1\r\n", "1:1", 5},
      {"x\n-0\nx", "1:1", 0},
      {"x\n99999999999\nx", "1:1", 2147483647},
      {"x\n2147483647\nx", "1:1", 2147483647},
      {"x,y\n7\nx^2+1,,y", "1:2,0 1:0,0 | 1:0,1", 7},
      {"x\n7\nx,\n \t", "1:1", 7},
      {"x\n7\nx, +", "1:1", 7},
      {"x\n7\nx, - -, + - - +", "1:1", 7},
      {"x\n7\n,,x", "1:1", 7},
      {"x,y\n7\nx - -y", "1:1,0 1:0,1", 7},
      {"x,y\n7\n-x + -2*y", "-1:1,0 -2:0,1", 7},
      {"x\n7\nx + x", "1:1 1:1", 7},
      {"x\n7\n0*x", "0:1", 7},
      {"x\n7\n3*4", "12:0", 7},
      {"x\n7\n2*x*3", "6:1", 7},
      {"x\n7\nx*x", "1:2", 7},
      {"x\n7\nx ^ 3 * x", "1:4", 7},
      {"x\n7\nx^000000000000000000000000000000005", "1:5", 7},
      {"x\n7\nx^1073741823", "1:1073741823", 7},
      {"x\n7\nx^1073741822*x", "1:1073741823", 7},
      {"x, y, x\n0\nx*y", "1:1,1,0", 0},  // a repeated name: uses mean the first
      {std::string("x,y\n0\nx+y\0,z", 13), "1:1,0 1:0,1", 0},  // the text ends at the first NUL
      {"x\n0\n 1 \n +\n 2 *\n x ^\n 2", "1:0 2:2", 0},
      {"x\n0\n00000000000000000000000000000000000000001000000000000000000000000000000000000",
       "1000000000000000000000000000000000000:0", 0},
  };
  for (auto &c : cases) {
    KfResult r = read(c.text);
    ASSERT_EQ(r.ok, 1) << c.text << " -> " << r.msg;
    EXPECT_EQ(show(r.sys), c.terms) << c.text;
    EXPECT_EQ(r.characteristic, c.characteristic) << c.text;
    polys_bz_clear(&r.sys);
  }
}

TEST_F(Kf, Errors) {
  struct {
    const char *text;
    const char *msg;
    bool line2_accepted;
  } cases[] = {
      {"x, y", "line 1: no characteristic line", false},
      {"", "line 1: no characteristic line", false},
      {"x y\n0\nx", "line 1: bad variable name", false},
      {"x,1y\n0\nx", "line 1: bad variable name", false},
      {"x,y-\n0\nx", "line 1: bad variable name", false},
      {"x,\xc3\xa9\n0\nx", "line 1: bad variable name", false},
      {"\n0\nx", "line 1: no variable", false},
      {" , ,\t\n0\nx", "line 1: no variable", false},
      {"x\n-1\nx", "line 2: bad characteristic", false},
      {"x\nabc\nx", "line 2: bad characteristic", false},
      {"x\n7 8\nx", "line 2: bad characteristic", false},
      {"x\n\nx", "line 2: bad characteristic", false},
      {"x\n   \nx", "line 2: bad characteristic", false},
      {"x\n\n5\nx", "line 2: bad characteristic", false},  // no reading into line 3
      {"x\n+ 5\nx", "line 2: bad characteristic", false},
      {"x\n-99999999999\nx", "line 2: bad characteristic", false},
      {"x\n0", "line 3: no polynomial", true},
      {"x\n0\n", "line 3: no polynomial", true},
      {"x\n0\n \n , ,\n", "line 5: no polynomial", true},
      {"x\n0\n2x", "line 3: unexpected character", true},
      {"x,y\n0\nx y", "line 3: unexpected character", true},
      {"x\n0\nx*-x", "line 3: unexpected character", true},
      {"x\n0\n(x)", "line 3: unexpected character", true},
      {"x\n0\nx/2", "line 3: unexpected character", true},
      {"x\n0\n2^3", "line 3: unexpected character", true},
      {"x\n0\nx^2^3", "line 3: unexpected character", true},
      {"x\n0\n1.5", "line 3: unexpected character", true},
      {"x,y\n0\nz", "line 3: unknown variable", true},
      {"x\n0\nxx", "line 3: unknown variable", true},
      {"xy\n0\nx", "line 3: unknown variable", true},
      {"x\n0\nx^", "line 3: bad exponent", true},
      {"x,y\n0\nx^ y", "line 3: bad exponent", true},
      {"x\n0\nx^,x", "line 3: bad exponent", true},
      {"x\n0\nx^-1", "line 3: bad exponent", true},
      {"x\n0\nx^1073741824", "line 3: exponent too large", true},
      {"x\n0\nx^4294967306", "line 3: exponent too large", true},
      {"x\n0\nx^1073741823*x", "line 3: exponent too large", true},
      {"x\n0\nx -", "line 3: dangling sign", true},
      {"x\n0\nx +, x", "line 3: dangling sign", true},
      {"x\n0\n-", "line 3: dangling sign", true},
      {"x\n0\nx, - - -", "line 3: dangling sign", true},
      {"x\n0\nx *", "line 3: dangling product", true},
      {"x\n0\nx*,x", "line 3: dangling product", true},
      // A polynomial over lines 3 and 4 with its error on line 4.
      {"x,y\n0\nx^2 + y +\n  2*z", "line 4: unknown variable", true},
      {"x,y\n0\nx,\n\n y -\n", "line 6: dangling sign", true},
  };
  for (auto &c : cases) {
    KfResult r = read(c.text);
    EXPECT_EQ(r.ok, 0) << c.text;
    EXPECT_EQ(r.msg, c.msg) << c.text;
    // The characteristic is written exactly when line 2 was accepted.
    EXPECT_EQ(r.characteristic, c.line2_accepted ? 0 : -99) << c.text;
  }
}

TEST_F(Kf, FilesThatCannotBeRead) {
  for (std::string p : {path + ".missing", testing::TempDir(), std::string("")}) {
    KfResult r = read_file(p);
    EXPECT_EQ(r.ok, 0) << p;
    EXPECT_EQ(r.msg, "line 0: cannot read the file") << p;
    EXPECT_EQ(r.characteristic, -99);
  }
  // A device that seeks to 0 reads as an empty text.
  EXPECT_EQ(read_file("/dev/null").msg, "line 1: no characteristic line");
  // A FIFO without a writer is refused at once, not waited on.
  std::string fifo = path + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  KfResult r = read_file(fifo);
  EXPECT_EQ(r.msg, "line 0: cannot read the file");
  unlink(fifo.c_str());
}

// A file of 2 GiB (sparse: nothing is written) is beyond a signed 32-bit
// position and is refused before anything is allocated for it.
TEST_F(Kf, FileOfTwoGibibytesIsRefused) {
  std::ofstream(path, std::ios::binary) << "x\n0\nx\n";
  if (truncate(path.c_str(), (off_t)1 << 31) != 0) GTEST_SKIP() << "no sparse file here";
  uint64_t bytes = h->bytes;
  KfResult r = read_file(path);
  EXPECT_EQ(r.msg, "line 0: cannot read the file");
  EXPECT_LT(h->bytes - bytes, 1u << 20);  // no page for the file
}

int open_fds() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

bool interrupt_armed = false;
void raise_when_armed() {
  if (interrupt_armed) sarn_raise(SARN_EINTR, "interrupted");
}

// An interrupt raised while the file is open (the heap polls when it makes a
// page for the file's buffer) closes the file on its way out.
TEST_F(Kf, InterruptWhileTheFileIsOpenClosesIt) {
  std::ofstream(path, std::ios::binary) << "x\n0\n" << std::string(1 << 20, ' ') << "x\n";
  sarn_set_check_interrupt(raise_when_armed);
  int before = open_fds();
  static sarn_error_frame f;
  static polys_bz sys;
  static polys_names nl;
  static int ch = -1;
  const char *p = path.c_str();
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    interrupt_armed = true;
    polys_bz_read_kf(&sys, &nl, &ch, p, nullptr, 0);
    sarn_error_clear(&f);
  }
  interrupt_armed = false;
  sarn_set_check_interrupt(nullptr);
  EXPECT_EQ(f.code, SARN_EINTR);
  EXPECT_EQ(open_fds(), before);
  // Without the interrupt the same file reads.
  KfResult r = read_file(path);
  EXPECT_EQ(r.ok, 1) << r.msg;
  polys_bz_clear(&r.sys);
}

TEST_F(Kf, MessageBuffer) {
  std::ofstream(path, std::ios::binary) << "x\n0\nx -";
  polys_bz sys;
  polys_names nl;
  int ch = -1;
  EXPECT_EQ(polys_bz_read_kf(&sys, &nl, &ch, path.c_str(), nullptr, 100), 0);
  char small[8];
  memset(small, 'Z', sizeof small);
  EXPECT_EQ(polys_bz_read_kf(&sys, &nl, &ch, path.c_str(), small, sizeof small), 0);
  EXPECT_STREQ(small, "line 3:");
  memset(small, 'Z', sizeof small);
  EXPECT_EQ(polys_bz_read_kf(&sys, &nl, &ch, path.c_str(), small, 0), 0);
  EXPECT_EQ(small[0], 'Z');
  EXPECT_EQ(polys_bz_read_kf(&sys, &nl, &ch, path.c_str(), small, 1), 0);
  EXPECT_EQ(small[0], '\0');
}

// Many names, among them prefixes and extensions of one another, names that
// differ in one character and repeated names: every use finds the first name
// equal to it, character for character, and nothing else.
TEST_F(Kf, ManyNamesEachUseFindsItsOwn) {
  std::vector<std::string> names;
  for (int j = 0; j < 700; j++) {
    std::string s = "v" + std::to_string(j);
    names.push_back(s);          // v7, v70, v700: prefixes of each other
    names.push_back(s + "_");    // v7_ and v7 differ by a last character
    names.push_back("_" + s);
  }
  names.push_back("v7");  // repeated: its uses mean index 21
  names.push_back("a");
  std::string text;
  for (size_t j = 0; j < names.size(); j++) text += (j ? "," : "") + names[j];
  text += "\n0\n";
  // One polynomial per name, in reverse order, with exponent 1 + its index
  // modulo 5.
  std::string expect;
  const int n = (int)names.size();
  for (int j = n - 1; j >= 0; j--) {
    int first = j;
    for (int i = 0; i < j; i++)
      if (names[i] == names[j]) {
        first = i;
        break;
      }
    text += names[j] + "^" + std::to_string(1 + j % 5) + (j ? ",\n" : "\n");
    if (j < n - 1) expect += " | ";
    expect += "1:";
    for (int i = 0; i < n; i++) expect += (i ? "," : "") + std::to_string(i == first ? 1 + j % 5 : 0);
  }
  KfResult r = read(text);
  ASSERT_EQ(r.ok, 1) << r.msg;
  EXPECT_EQ(r.names, names);
  EXPECT_EQ(show(r.sys), expect);
  polys_bz_clear(&r.sys);

  // Names next to declared ones that were never declared.
  std::string head = text.substr(0, text.find('\n')) + "\n0\n";
  for (const char *unknown : {"v", "v7__", "_v", "v1400", "v_7", "A", "aa", "_"}) {
    KfResult u = read(head + "a +\n" + unknown);
    EXPECT_EQ(u.msg, "line 4: unknown variable") << unknown;
  }
}

// A word that is the start of every declared name is none of them.  With
// eight names extending it, half of the slots of the name table hold one,
// so a lookup that took a name's start for the name would be caught by some
// of the forty files.
TEST_F(Kf, TheStartOfANameIsNotTheName) {
  for (int p = 0; p < 40; p++) {
    std::string start = "q" + std::to_string(p), text;
    for (char c : std::string("abcdefgh")) text += start + c + ",";
    KfResult r = read(text + "\n0\n" + start + "a*" + start);
    EXPECT_EQ(r.msg, "line 3: unknown variable") << start;
  }
}

// Random valid texts against the system they were made from: names, spacing,
// sign runs, split numbers and powers, line breaks inside polynomials.  A
// third of the texts have 17 to 40 names, with terms from constants over a
// few variables up to most of them.
TEST_F(Kf, RandomTextsReadBackExactly) {
  std::mt19937 rng(2024);
  auto blank = [&] {
    const char *b[] = {"", "", " ", "\t", "\n", " \r\n "};
    return std::string(b[rng() % 6]);
  };
  for (int round = 0; round < 200; round++) {
    int n = round % 3 == 0 ? 17 + (int)(rng() % 24) : 1 + (int)(rng() % 4);
    std::vector<std::string> names;
    std::string text;
    for (int j = 0; j < n; j++) {
      names.push_back(std::string(1, "abcxyz"[j % 6]) + (j >= 6 || rng() % 2 ? "_" + std::to_string(j) : ""));
      text += (j ? "," : "") + std::string(rng() % 2 ? " " : "\t") + names[j];
    }
    text += "\n 11 \n";
    std::string expect;
    int m = 1 + (int)(rng() % 4);
    for (int i = 0; i < m; i++) {
      if (i) {
        text += "," + blank();
        expect += " | ";
      }
      int terms = 1 + (int)(rng() % 4);
      for (int t = 0; t < terms; t++) {
        int minus = (int)(rng() % 3);
        if (t || minus) {
          for (int k = 0; k < minus; k++) text += "-" + blank();
          if (t && minus == 0) text += "+";
          if (t && minus == 2) text += "+";
        }
        text += blank();
        // Coefficient 12 * c written as two factors around the powers.
        unsigned c = rng() % 1000;
        std::vector<int> e(n, 0);
        text += std::to_string(c);
        int density = (int)(rng() % 4);  // in quarters of the variables
        for (int j = 0; j < n; j++) {
          int k = (int)(rng() % 4) < density ? (int)(rng() % 3) : 0;
          for (int q = 0; q < k; q++) {
            int ex = 1 + (int)(rng() % 3);
            text += blank() + "*" + blank() + names[j] + (ex > 1 || rng() % 2 ? "^" + std::to_string(ex) : "");
            e[j] += ex;
          }
        }
        text += "*12" + blank();
        if (t) expect += " ";
        expect += std::string(minus % 2 && c ? "-" : "") + std::to_string(12 * c) + ":";
        for (int j = 0; j < n; j++) expect += (j ? "," : "") + std::to_string(e[j]);
      }
    }
    KfResult r = read(text);
    ASSERT_EQ(r.ok, 1) << text << "\n" << r.msg;
    EXPECT_EQ(r.names, names);
    EXPECT_EQ(r.characteristic, 11);
    EXPECT_EQ(show(r.sys), expect) << text;
    polys_bz_clear(&r.sys);
  }
}

}  // namespace
