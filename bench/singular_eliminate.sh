#!/usr/bin/env bash
# Times two peers on the cases of dv_qq_bench: Singular's eliminate over Q
# (ring of characteristic 0 under dp, eliminate of the product of the first k
# variables) and Singular's modStd over Q under the block order
# (dp(k),dp(n-k)), each once, in milliseconds, with a limit of 600 s per run
# (a run cut off prints "> 600000").  Singular (Debian package "singular") is
# a peer for timings and for expected results only: install it for this
# script, the library and its tests never use it.
#
#     bash bench/singular_eliminate.sh [--bases DIR] [FILE.kf K]...
#
# Without cases, those of dv_qq_bench.  With --bases, the reduced basis of
# each elimination ideal (std with option(redSB) in the ring of the last
# n - k variables under dp, each polynomial made primitive over the integers
# with a positive leading coefficient by cleardenom) is written to
# DIR/<file>_elim<K>_qq.txt: a comment line, then one line per polynomial, in
# the order Singular returns them, of its terms "c:e1,...,em" separated by one
# blank (terms in decreasing order, exponents of the last n - k variables);
# then no timing is taken.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v Singular >/dev/null || { echo "Singular is not installed (apt-get install singular)" >&2; exit 1; }
bases=""
if [ "${1:-}" = "--bases" ]; then
  bases="$(cd "$2" && pwd)"
  shift 2
fi
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(bench/data/katsura6.kf 5 bench/data/katsura7.kf 6 bench/data/cyclic6.kf 4)
script="$(mktemp)"
trap 'rm -f "$script"' EXIT
for ((c = 0; c < ${#cases[@]}; c += 2)); do
  f="${cases[c]}" k="${cases[c + 1]}"
  vars="$(head -n 1 "$f")"
  n="$(echo "$vars" | tr ',' '\n' | wc -l)"
  polys="$(tail -n +3 "$f" | tr -d '\n')"
  name="$(basename "$f" .kf)"
  elim="$(echo "$vars" | tr ',' '\n' | head -n "$k" | paste -sd '*')"
  rest="$(echo "$vars" | tr ',' '\n' | tail -n "$((n - k))" | paste -sd ',')"
  if [ -n "$bases" ]; then
    out="$bases/${name}_elim${k}_qq.txt"
    cat >"$script" <<SING
ring r = 0, ($vars), dp;
ideal i = $polys;
ideal e = eliminate(i, $elim);
ring s = 0, ($rest), dp;
ideal g = imap(r, e);
option(redSB);
g = std(g);
link l = ":w $out";
write(l, "# $name over Q, the first $k variables eliminated: the reduced basis of Singular's eliminate then std under dp, made primitive");
int j; int v; poly f; intvec x; string t;
for (j = 1; j <= size(g); j++) {
  f = cleardenom(g[j]); t = "";
  while (f != 0) {
    x = leadexp(f);
    if (t != "") { t = t + " "; }
    t = t + string(leadcoef(f)) + ":";
    for (v = 1; v <= size(x); v++) {
      if (v > 1) { t = t + ","; }
      t = t + string(x[v]);
    }
    f = f - lead(f);
  }
  write(l, t);
}
close(l);
quit;
SING
    Singular -q "$script"
    echo "$out"
    continue
  fi
  for peer in eliminate modStd; do
    if [ "$peer" = eliminate ]; then
      body="ring r = 0, ($vars), dp; ideal i = $polys; int t = rtimer; ideal e = eliminate(i, $elim); t = rtimer - t;"
    else
      body="LIB \"modstd.lib\"; ring r = 0, ($vars), (dp($k),dp($((n - k)))); ideal i = $polys; int t = rtimer; ideal e = modStd(i); t = rtimer - t;"
    fi
    cat >"$script" <<SING
system("--ticks-per-sec", 1000);
$body
printf("%s eliminate %s: Singular $peer %s ms, %s polynomials", "$name", $k, t, size(e));
quit;
SING
    timeout 600 Singular -q "$script" || echo "$name eliminate $k: Singular $peer > 600000 ms"
  done
done
