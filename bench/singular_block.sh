#!/usr/bin/env bash
# Times a peer on the cases of f4_block_bench: Singular's std with
# option(redSB) (the reduced basis, as f4_learn_zp32 gives) under the block
# order (dp(k),dp(n-k)), that is DRL on the first k variables with ties
# broken by DRL on the others, the best of three runs, in milliseconds.
# Singular (Debian package "singular") is a peer for timings and for
# expected results only: install it for this script, the library and its
# tests never use it.
#
#     bash bench/singular_block.sh [--bases DIR] [FILE.kf K PRIME]...
#
# Without cases, those of f4_block_bench.  With --bases, each basis is also
# written to DIR/<file>_block<K>_p<PRIME>.txt: a comment line, then one line
# per polynomial, in the order Singular returns them, of its terms
# "c:e1,e2,...,en" separated by one blank (terms in decreasing order,
# coefficients in 0 ... PRIME - 1, exponents in the order of the variables).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v Singular >/dev/null || { echo "Singular is not installed (apt-get install singular)" >&2; exit 1; }
bases=""
if [ "${1:-}" = "--bases" ]; then
  bases="$(cd "$2" && pwd)"
  shift 2
fi
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(
  bench/data/cyclic6.kf 4 7 bench/data/cyclic6.kf 4 2147483647 bench/data/katsura7.kf 6 2147483647
  bench/data/katsura7.kf 7 2147483647 bench/data/cyclic5.kf 2 1073741789 bench/data/cyclic6.kf 3 1073741789
  bench/data/katsura5.kf 3 1073741789 bench/data/katsura5.kf 5 1073741789)
script="$(mktemp)"
trap 'rm -f "$script"' EXIT
for ((c = 0; c < ${#cases[@]}; c += 3)); do
  f="${cases[c]}" k="${cases[c + 1]}" p="${cases[c + 2]}"
  vars="$(head -n 1 "$f")"
  n="$(echo "$vars" | tr ',' '\n' | wc -l)"
  polys="$(tail -n +3 "$f" | tr -d '\n')"
  name="$(basename "$f" .kf)"
  out=""
  [ -n "$bases" ] && out="$bases/${name}_block${k}_p${p}.txt"
  cat >"$script" <<SING
system("--ticks-per-sec", 1000000);
ring r = $p, ($vars), (dp($k),dp($((n - k))));
ideal i = $polys;
option(redSB);
int k; int t; int b = -1; ideal g;
for (k = 1; k <= 3; k++) {
  t = rtimer; g = std(i); t = rtimer - t;
  if (b < 0 || t < b) { b = t; }
}
printf("%s block %s p %s: std with redSB %s.%s ms, %s polynomials", "$name", $k, $p, b div 1000, (b mod 1000) div 100, size(g));
if ("$out" != "") {
  link l = ":w $out";
  write(l, "# $name modulo $p under (dp($k),dp($((n - k)))): the reduced basis of Singular's std");
  int j; poly f; bigint c; intvec e; string s; int v;
  for (j = 1; j <= size(g); j++) {
    f = g[j]; s = "";
    while (f != 0) {
      c = bigint(leadcoef(f));
      if (c < 0) { c = c + $p; }
      e = leadexp(f);
      if (s != "") { s = s + " "; }
      s = s + string(c) + ":" + string(e[1]);
      for (v = 2; v <= $n; v++) { s = s + "," + string(e[v]); }
      f = f - lead(f);
    }
    write(l, s);
  }
  close(l);
}
quit;
SING
  Singular -q "$script"
done
