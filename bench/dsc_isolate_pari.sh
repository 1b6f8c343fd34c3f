#!/usr/bin/env bash
# PARI/GP's polrootsreal on the polynomials of the isolation benchmarks
# (bench/dsc_families.h, built here the same way): one line per case with
# the number of real roots and the time in milliseconds (gp's gettime; the
# median of RUNS runs, default 1), or the failure.  Needs gp (Debian package
# pari-gp); the stack may grow to 4 GB.  Usage:
#   [FAMILIES="..."] [RUNS=3] [BITS=10000] [TIMEOUT=300] bench/dsc_isolate_pari.sh [degrees...]
# FAMILIES: words chebyshev, wilkinson, mignotte:a (x^d - 2(a x - 1)^2) and
# random:w (coefficients of w bits), legendre (P_d(2x - 1)), laguerre
# (d! L_d) and close (the product of (2i+1) x - (2i+2), i = 1 .. d); by default those of dsc_isolate_bench,
# "chebyshev wilkinson mignotte:12 random:64", at the degrees 100 500 1000
# 2000.  BITS: the precision of the roots (gp's realbitprecision; default
# gp's own).  TIMEOUT: seconds per run, after which the case is reported as
# failed.
set -euo pipefail
degrees="${*:-100 500 1000 2000}"
families="${FAMILIES:-chebyshev wilkinson mignotte:12 random:64}"
runs="${RUNS:-1}"
bits="${BITS:-0}"
timeout="${TIMEOUT:-0}"
cases=""
for f in $families; do
  case "$f" in
    chebyshev) cases="$cases[0, 0, \"CHEBYSHEV\"]," ;;
    wilkinson) cases="$cases[1, 0, \"WILKINSON\"]," ;;
    mignotte:*) cases="$cases[2, ${f#mignotte:}, \"MIGNOTTE_${f#mignotte:}\"]," ;;
    random:*) cases="$cases[3, ${f#random:}, \"RANDOM_${f#random:}\"]," ;;
    legendre) cases="$cases[4, 0, \"LEGENDRE\"]," ;;
    laguerre) cases="$cases[5, 0, \"LAGUERRE\"]," ;;
    close) cases="$cases[6, 0, \"CLOSE\"]," ;;
    *) echo "unknown family: $f" >&2; exit 2 ;;
  esac
done
gp -q -s 100000000 <<EOF2
default(parisizemax, 4000000000); default(debugmem, 0);
if ($bits > 0, default(realbitprecision, $bits));
\\\\ Coefficient i: the next ceil(w/64) values of the sequence, the first lowest,
\\\\ modulo 2^w, minus 2^(w-1).
lcg(d, w) = {my(s = 1, a = 6364136223846793005, b = 1442695040888963407, v = vector(d + 1), n);
  for (i = 0, d, n = 0;
    for (j = 0, ceil(w / 64) - 1, s = (s * a + b) % 2^64; n += shift(s, 64 * j));
    v[i + 1] = n % 2^w - 2^(w - 1));
  Pol(Vecrev(v))};
fam(f, p, d) = if (f == 0, polchebyshev(d), f == 1, prod(i = 1, d, x - i), f == 2, x^d - 2*(p*x - 1)^2, f == 3, lcg(d, p), \\
  f == 4, sum(k = 0, d, (-1)^(d + k) * binomial(d, k) * binomial(d + k, k) * x^k), \\
  f == 5, sum(k = 0, d, (-1)^k * binomial(d, k) * (d! / k!) * x^k), prod(i = 1, d, (2*i + 1)*x - (2*i + 2)));
one(P) = {my(r, t); gettime(); r = if ($timeout > 0, alarm($timeout, polrootsreal(P)), polrootsreal(P)); t = gettime();
  if (type(r) == "t_ERROR", error(r)); [#r, t]};
{
  foreach ([${cases%,}], c,
    foreach ([$(echo $degrees | tr ' ' ',')], d,
      my(P = fam(c[1], c[2], d), ts = vector($runs), n = -1);
      iferr(for (i = 1, $runs, my(o = one(P)); n = o[1]; ts[i] = o[2]);
            printf("polrootsreal %s/%d roots=%d %d ms\n", c[3], d, n, vecsort(ts)[($runs + 1) \ 2]),
            E, printf("polrootsreal %s/%d failed: %s\n", c[3], d, errname(E)))));
}
EOF2
