#!/bin/sh
# Peers of bench/biv_bench.cpp in Singular on the pairs that
# `biv_bench --dump=DIR` writes (DIR defaults to /tmp/biv):
#   sh bench/biv_singular.sh [DIR]        resultant(P, Q, y) over Q, dense
#                                         pairs of degree 10 and 20;
#   sh bench/biv_singular.sh DIR fglm     modStd in dp, then fglm into lp
#                                         (the triangular decomposition's
#                                         peer), dense and level-2 pairs of
#                                         degree 6 and 10, at most 10 min each.
# Times are wall-clock milliseconds (rtimer).
dir=${1:-/tmp/biv}
if [ "$2" = fglm ]; then
  for c in "0 6" "1 6" "0 10" "1 10"; do
    set -- $c
    timeout 600 Singular -q <<SING || echo "family $1 degree $2 bits 16: unfinished after 600 s"
LIB "modstd.lib";
system("--ticks-per-sec", 1000);
ring r = 0, (y, x), dp;
string sp = read("$dir/biv_$1_$2_16_P.txt");
string sq = read("$dir/biv_$1_$2_16_Q.txt");
execute("poly P = " + sp + ";");
execute("poly Q = " + sq + ";");
int t = rtimer;
ideal G = modStd(ideal(P, Q));
int t1 = rtimer - t;
ring s = 0, (y, x), lp;
t = rtimer;
ideal L = fglm(r, G);
int t2 = rtimer - t;
print("family $1 degree $2 bits 16: modStd " + string(t1) + " ms, fglm " + string(t2) + " ms, " + string(size(L)) + " polynomials");
quit;
SING
  done
  exit 0
fi
for c in "10 16" "10 64" "20 16" "20 64"; do
  set -- $c
  Singular -q <<SING
system("--ticks-per-sec", 1000);
ring r = 0, (y, x), lp;
string sp = read("$dir/biv_0_$1_$2_P.txt");
string sq = read("$dir/biv_0_$1_$2_Q.txt");
execute("poly P = " + sp + ";");
execute("poly Q = " + sq + ";");
int t = rtimer;
poly R = resultant(P, Q, y);
print("family 0 degree $1 bits $2: " + string(rtimer - t) + " ms, deg " + string(deg(R)));
quit;
SING
done
