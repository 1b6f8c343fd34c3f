#!/usr/bin/env bash
# Two peers on whole systems over Q: Singular (Debian package "singular") and
# PARI/GP (package "pari-gp").  They give figures for the agreement test of
# rur_f4c (tests/rur/data/solve_agreement.txt) and the timings beside rur_f4c_bench; the
# library and its tests never run them.  Every Singular run is limited to
# 600 s (a run cut off prints "> 600000" and no figures).
#
#     bash bench/singular_solve.sh [--out FILE] [FILE.kf FORM]...
#     bash bench/singular_solve.sh --anchor [FILE.kf]...
#
# Agreement (the first form): for each system and separating form FORM (its
# integer coefficients, comma-separated, one per variable), D = vdim of the
# basis modStd gives over Q, then the eliminant of the form: the system with
# tsep - sum FORM_i x_i adjoined as the last polynomial in the last variable
# tsep, modStd, fglm into lp, its first element; PARI counts the real roots
# of its squarefree part (polsturm).  A line per system:
#   "name D d s r c_1,...,c_n"
# with d the eliminant's degree, s the degree of its squarefree part and r
# its real roots (the real solutions when the form separates), then a line
# "# name: modStd ... ms, form and fglm ... ms" on standard error.  With --out
# the lines go to FILE after a comment line.  Without cases, those of the
# committed tests/rur/data/solve_agreement.txt (their forms are the separating
# elements rur_qq_zp32_system_f4c reports with plan "sparse" at 28 bits).
#
# Anchor (the second form): the time of Singular's modStd under dp, then
# fglm into lp (each once), then of PARI's polrootsreal of the first lp
# element at 128 bits, in milliseconds: "name D modStd fglm polrootsreal".
#
# modStd runs its primes on PEER_CORES processes (default 1; 8 for the peer
# of an 8-thread run).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v Singular >/dev/null || { echo "Singular is not installed (apt-get install singular)" >&2; exit 1; }
command -v gp >/dev/null || { echo "PARI/GP is not installed (apt-get install pari-gp)" >&2; exit 1; }
limit=600
out="" anchor=0
if [ "${1:-}" = "--out" ]; then
  out="$2"
  shift 2
elif [ "${1:-}" = "--anchor" ]; then
  anchor=1
  shift
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
script="$work/run.sing"

# The Singular part: D, times, and the eliminant's coefficients as a PARI
# vector (constant term first) in $work/elim.gp.
singular_run() {  # file form(or empty: the last variable, in anchor mode)
  local f="$1" form="$2" vars polys n adj ring2
  vars="$(head -n 1 "$f")"
  polys="$(tail -n +3 "$f" | tr -d '\n')"
  if [ -n "$form" ]; then
    adj="tsep"
    IFS=',' read -r -a c <<<"$form"
    IFS=',' read -r -a v <<<"$vars"
    for ((j = 0; j < ${#v[@]}; j++)); do adj="$adj - (${c[j]})*${v[j]}"; done
    ring2="ring s = 0, ($vars,tsep), dp; ideal i2 = imap(r, i), $adj; int t2 = rtimer; ideal g2 = modStd(i2); ring l = 0, ($vars,tsep), lp; ideal h = fglm(s, g2); t2 = rtimer - t2; poly e = h[1];"
  else
    ring2="int t2 = rtimer; ring l = 0, ($vars), lp; ideal h = fglm(r, g); t2 = rtimer - t2; poly e = h[1];"
  fi
  cat >"$script" <<SING
LIB "modstd.lib";
int cores = setcores(${PEER_CORES:-1});
system("--ticks-per-sec", 1000000);
ring r = 0, ($vars), dp;
ideal i = $polys;
int t1 = rtimer; ideal g = modStd(i); t1 = rtimer - t1;
int d = vdim(g);
$ring2
int k = deg(e); int j; string cs = "[";
matrix m = coeffs(e, var(nvars(basering)));
for (j = 1; j <= k + 1; j++) { if (j > 1) { cs = cs + ","; } cs = cs + string(m[j, 1]); }
write(":w $work/elim.gp", "e = Polrev(" + cs + "]);");
printf("%s %s %s", d, t1 div 1000, t2 div 1000);
quit;
SING
  timeout "$limit" Singular -q "$script" || echo "> ${limit}000"
}

if [ "$anchor" = 1 ]; then
  files=("$@")
  [ ${#files[@]} -eq 0 ] && files=(bench/data/katsura8.kf bench/data/katsura9.kf bench/data/katsura10.kf
    bench/data/cyclic7.kf bench/data/eco10.kf bench/data/eco11.kf bench/data/noon6.kf)
  for f in "${files[@]}"; do
    name="$(basename "$f" .kf)"
    rm -f "$work/elim.gp"
    res="$(singular_run "$f" "")"
    if [ ! -f "$work/elim.gp" ]; then
      echo "$name singular $res"
      continue
    fi
    ms="$(gp -q -D parisizemax=4000000000 <<GP
read("$work/elim.gp");
default(realbitprecision, 128); gettime(); polrootsreal(e); print(gettime());
GP
)"
    echo "$name $res $ms"
  done
  exit 0
fi

cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  while read -r name _ _ _ _ form; do
    cases+=("bench/data/$name.kf" "$form")
  done < <(grep -v '^#' tests/rur/data/solve_agreement.txt)
fi
lines=()
for ((c = 0; c < ${#cases[@]}; c += 2)); do
  f="${cases[c]}" form="${cases[c + 1]}"
  name="$(basename "$f" .kf)"
  rm -f "$work/elim.gp"
  res="$(singular_run "$f" "$form")"
  if [ ! -f "$work/elim.gp" ]; then
    echo "# $name: singular $res" >&2
    continue
  fi
  read -r D t1 t2 <<<"$res"
  read -r d s r <<<"$(gp -q -D parisizemax=4000000000 <<GP
read("$work/elim.gp");
q = e / gcd(e, e'); print(poldegree(e), " ", poldegree(q), " ", polsturm(q));
GP
)"
  lines+=("$name $D $d $s $r $form")
  echo "$name $D $d $s $r $form"
  echo "# $name: modStd $t1 ms, form and fglm $t2 ms" >&2
done
if [ -n "$out" ]; then
  {
    echo "# name D d s r form: D = vdim over Q (Singular modStd); the eliminant of the form (modStd, fglm into lp) of degree d, its squarefree part of degree s with r real roots (PARI polsturm); bench/singular_solve.sh"
    printf '%s\n' "${lines[@]}"
  } >"$out"
fi
