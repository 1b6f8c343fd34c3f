#!/usr/bin/env bash
# Times a peer on the benchmark systems of krylov_bench and fglm_bench:
# Singular's fglm from the degree reverse lexicographic order (dp) to the
# lexicographic order (lp) modulo 1073741789, on the reduced dp basis (std
# with option(redSB), timed once for scale), the best of three runs, in milliseconds:
# the change of order that krylov_bench's change_of_order measures on the
# table route.  Singular (Debian package
# "singular") is a timing reference only: install it for this script, the
# library never uses it.
#
#     bash bench/singular_fglm.sh [kf files]   (default: katsura-8 to 11, cyclic-7, eco-11, noon-7)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v Singular >/dev/null || { echo "Singular is not installed (apt-get install singular)" >&2; exit 1; }
files=("$@")
[ ${#files[@]} -eq 0 ] && files=(bench/data/katsura8.kf bench/data/katsura9.kf bench/data/katsura10.kf bench/data/katsura11.kf
  bench/data/cyclic7.kf bench/data/eco11.kf bench/data/noon7.kf)
script="$(mktemp)"
trap 'rm -f "$script"' EXIT
for f in "${files[@]}"; do
  vars="$(head -n 1 "$f")"
  polys="$(tail -n +3 "$f" | tr -d '\n')"
  cat >"$script" <<SING
system("--ticks-per-sec", 1000000);
option(redSB);
ring r = 1073741789, ($vars), dp;
ideal i = $polys;
int ts = rtimer;
ideal g = std(i);
ts = rtimer - ts;
int d = vdim(g);
ring s = 1073741789, ($vars), lp;
int k; int t; int b = -1; ideal h;
for (k = 1; k <= 3; k++) {
  t = rtimer; h = fglm(r, g); t = rtimer - t;
  if (b < 0 || t < b) { b = t; }
}
proc ms(int us) { return(string(us div 1000) + "." + string((us mod 1000) div 100)); }
printf("%s: D %s, fglm dp -> lp %s ms, %s polynomials (std %s ms)", "$(basename "$f")", d, ms(b), size(h), ms(ts));
quit;
SING
  Singular -q "$script"
done
