#!/usr/bin/env bash
# Times a peer on the systems of table_bench: Singular's kbase of the reduced
# DRL basis modulo 1073741789 (the normal set), and the normal forms of the
# products of the last variable with it, reduce(var(n)*kbase(g), g) (the
# operator of the last variable, what table_bench's fill_full and
# cyclic_last give), the best of three runs each, in milliseconds.  The basis
# itself (std with option(redSB)) is not timed.  Singular (Debian package
# "singular") is a timing reference only: install it for this script, the
# library never uses it.
#
#     bash bench/singular_kbase.sh [kf files]   (default: katsura-8 to 11 and cyclic-7)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v Singular >/dev/null || { echo "Singular is not installed (apt-get install singular)" >&2; exit 1; }
files=("$@")
[ ${#files[@]} -eq 0 ] && files=(bench/data/katsura8.kf bench/data/katsura9.kf bench/data/katsura10.kf
                                 bench/data/katsura11.kf bench/data/cyclic7.kf)
script="$(mktemp)"
trap 'rm -f "$script"' EXIT
for f in "${files[@]}"; do
  vars="$(head -n 1 "$f")"
  polys="$(tail -n +3 "$f" | tr -d '\n')"
  cat >"$script" <<SING
system("--ticks-per-sec", 1000000);
ring r = 1073741789, ($vars), dp;
ideal i = $polys;
option(redSB);
ideal g = std(i);
int k; int t; int bk = -1; int br = -1; ideal b; ideal nf;
for (k = 1; k <= 3; k++) {
  t = rtimer; b = kbase(g); t = rtimer - t;
  if (bk < 0 || t < bk) { bk = t; }
  t = rtimer; nf = reduce(var(nvars(r)) * b, g); t = rtimer - t;
  if (br < 0 || t < br) { br = t; }
}
proc ms(int us) { return(string(us div 1000) + "." + string((us mod 1000) div 100)); }
printf("%s: D %s, kbase %s ms, reduce(var(%s)*kbase) %s ms", "$(basename "$f")", size(b), ms(bk), nvars(r), ms(br));
quit;
SING
  Singular -q "$script"
done
