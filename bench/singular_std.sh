#!/usr/bin/env bash
# Times a peer on the benchmark systems of gb_f4c_bench: Singular's std
# modulo 1073741789 under the degree reverse lexicographic order (dp), plain
# and with option(redSB) (the reduced basis, as gb_f4c_zp32_modp gives), the
# best of three runs each, in milliseconds.  Singular (Debian package
# "singular") is a timing reference only: install it for this script, the
# library never uses it.
#
#     bash bench/singular_std.sh [kf files]   (default: bench/data/*.kf)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v Singular >/dev/null || { echo "Singular is not installed (apt-get install singular)" >&2; exit 1; }
files=("$@")
[ ${#files[@]} -eq 0 ] && files=(bench/data/katsura8.kf bench/data/katsura9.kf bench/data/cyclic6.kf bench/data/cyclic7.kf)
script="$(mktemp)"
trap 'rm -f "$script"' EXIT
for f in "${files[@]}"; do
  vars="$(head -n 1 "$f")"
  polys="$(tail -n +3 "$f" | tr -d '\n')"
  cat >"$script" <<SING
system("--ticks-per-sec", 1000000);
ring r = 1073741789, ($vars), dp;
ideal i = $polys;
proc best(int reduced) {
  int k; int t; int b = -1; ideal g;
  if (reduced) { option(redSB); } else { option(noredSB); }
  for (k = 1; k <= 3; k++) {
    t = rtimer; g = std(i); t = rtimer - t;
    if (b < 0 || t < b) { b = t; }
  }
  return(list(b, size(g)));
}
proc ms(int us) { return(string(us div 1000) + "." + string((us mod 1000) div 100)); }
list a = best(0);
list b = best(1);
printf("%s: std %s ms, std with redSB %s ms, %s polynomials", "$(basename "$f")", ms(a[1]), ms(b[1]), b[2]);
quit;
SING
  Singular -q "$script"
done
