#!/bin/sh
# Peer of BM_biv_resultant: Singular's resultant(P, Q, y) over Q on the pairs
# that `biv_bench --dump=DIR` writes (DIR defaults to /tmp/biv).
# Run: sh bench/biv_singular.sh [DIR]
dir=${1:-/tmp/biv}
for c in "10 16" "10 64" "20 16" "20 64"; do
  set -- $c
  Singular -q <<SING
ring r = 0, (y, x), lp;
string sp = read("$dir/biv_0_$1_$2_P.txt");
string sq = read("$dir/biv_0_$1_$2_Q.txt");
execute("poly P = " + sp + ";");
execute("poly Q = " + sq + ";");
int t = rtimer;
system("--ticks-per-sec", 1000);
t = rtimer;
poly R = resultant(P, Q, y);
print("family 0 degree $1 bits $2: " + string(rtimer - t) + " ms, deg " + string(deg(R)));
quit;
SING
done
