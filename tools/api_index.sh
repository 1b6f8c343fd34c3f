#!/usr/bin/env bash
# Writes docs/api-index.txt: one line per exported name of the shared library
# (the names of tests/exports/*.txt), with the public header that declares it
# and a one-line doc.
#
#   bash tools/api_index.sh           regenerate docs/api-index.txt
#   bash tools/api_index.sh --check   compare the committed index with the
#                                     headers (names and headers; exit 1 when
#                                     stale, a note when only docs changed)
#   bash tools/api_index.sh --print   write the index to standard output
#
# Many exported names come from declaration macros (SARN_VEC_DECLARE(bz)
# declares vec_bz_init, ...), so the declarations are read from the
# preprocessed headers: every public header (core/**/*.h not ending in
# _impl.h) goes through the C preprocessor, and the declarations carrying
# SARN_EXPORT that the header itself contributes (its own lines, macro
# invocations expanded in place) give the names it declares.  The doc is the
# first sentence of the comment above the declaration, or else of the comment
# above the macro invocation that generates it, or else of the comment above
# that macro's definition, or else of the header's opening comment.
#
# Needs bash, a C preprocessor (gcc -E, or $SARN_CPP), coreutils, sed and any
# POSIX awk.  Extra preprocessor flags (include directories of FLINT and MPFI
# when they are not in the default paths) may be given in $SARN_CPPFLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=write
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  --print) mode=print ;;
  *) echo "usage: bash tools/api_index.sh [--check|--print]" >&2; exit 2 ;;
esac

# SARN_API_INDEX names another index to write or check (the export test
# checks altered copies).
index="${SARN_API_INDEX:-docs/api-index.txt}"
cpp="${SARN_CPP:-gcc -E}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The exported names.
cat tests/exports/*.txt | sed -e 's/[[:space:]]*$//' -e '/^#/d' -e '/^$/d' | LC_ALL=C sort -u >"$tmp/names"

# The public headers, and every header (macro definitions may live in any).
find core -name '*.h' ! -name '*_impl.h' | LC_ALL=C sort >"$tmp/public"
find core -name '*.h' | LC_ALL=C sort >"$tmp/all"

# Declarations: "name<TAB>header<TAB>line" for each SARN_EXPORT declaration
# a public header contributes itself.  One preprocessor run includes every
# public header; its line markers tell which file and line every output line
# comes from (each header's own lines appear once, under its own name, thanks
# to its include guard), and a macro invocation expands on its own line.
sed 's/.*/#include "&"/' "$tmp/public" >"$tmp/all_public.c"
# shellcheck disable=SC2086
if ! $cpp -x c -I. -Icore ${SARN_CPPFLAGS:-} "$tmp/all_public.c" >"$tmp/pp" 2>"$tmp/pp.err"; then
  cat "$tmp/pp.err" >&2
  echo "api_index: the public headers do not preprocess as C" >&2
  exit 1
fi
awk -v public="$tmp/public" '
    BEGIN { while ((getline h <public) > 0) is_public[h] = 1 }
    function strip_attributes(s,    i, j, depth, c, started) {
      while ((i = index(s, "__attribute__")) > 0) {
        depth = 0; started = 0
        for (j = i + 13; j <= length(s); j++) {
          c = substr(s, j, 1)
          if (c == "(") { depth++; started = 1 }
          else if (c == ")") { depth--; if (started && depth == 0) break }
        }
        s = substr(s, 1, i - 1) " " substr(s, j + 1)
      }
      return s
    }
    function last_ident(s,    name) {
      name = ""
      while (match(s, /[A-Za-z_][A-Za-z0-9_]*/)) {
        name = substr(s, RSTART, RLENGTH)
        s = substr(s, RSTART + RLENGTH)
      }
      return name
    }
    function finish(    s, p, name) {
      if (eline > 0) {
        s = strip_attributes(stmt)
        if (match(s, /\([ \t]*\*[ \t]*[A-Za-z_][A-Za-z0-9_]*/)) {
          # a pointer to a function, or a function returning one: (*name
          name = last_ident(substr(s, RSTART, RLENGTH))
        } else if ((p = index(s, "(")) > 0) {
          name = last_ident(substr(s, 1, p - 1))
        } else {
          sub(/=.*/, "", s); sub(/\[.*/, "", s)
          name = last_ident(s)
        }
        if (name != "") printf "%s\t%s\t%d\n", name, efile, eline
      }
      stmt = ""; eline = 0
    }
    function take(text, ln) {
      if (eline == 0 && index(text, "visibility(\"default\")") > 0) { eline = ln; efile = file }
      stmt = stmt " " text
    }
    /^# [0-9]+ "/ {
      finish()
      file = $3; gsub(/"/, "", file); sub(/^\.\//, "", file)
      ours = (file in is_public)
      line = $2 - 1
      next
    }
    { line++ }
    !ours { next }
    {
      rest = $0
      while (match(rest, /[;{}]/)) {
        cut = RSTART   # finish() runs match() too
        take(substr(rest, 1, cut - 1), line)
        finish()
        rest = substr(rest, cut + 1)
      }
      take(rest, line)
    }
  ' "$tmp/pp" >"$tmp/decls"

# Every listed name must be declared, by exactly one public header.
LC_ALL=C sort -u "$tmp/decls" >"$tmp/decls.sorted"
awk -F '\t' -v names="$tmp/names" '
  BEGIN { while ((getline n <names) > 0) want[n] = 1 }
  (want[$1]) {
    if (($1) in where && where[$1] != $2) {
      printf "api_index: %s is declared in %s and in %s\n", $1, where[$1], $2 >"/dev/stderr"; bad = 1
    }
    if (!(($1) in where)) { where[$1] = $2; at[$1] = $3 }
  }
  END {
    for (n in want) if (!(n in where)) {
      printf "api_index: %s (tests/exports) is declared with SARN_EXPORT in no public header\n", n >"/dev/stderr"
      bad = 1
    }
    if (bad) exit 1
    for (n in where) printf "%s\t%s\t%s\n", n, where[n], at[n]
  }
' "$tmp/decls.sorted" | LC_ALL=C sort >"$tmp/found"

# The docs, from the raw headers.
awk -F '\t' -v all="$tmp/all" '
  function load(f,    n, l) {
    n = 0
    while ((getline l <f) > 0) {
      src[f, ++n] = l
      if (match(l, /^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*/)) {
        m = substr(l, RSTART, RLENGTH); sub(/^[ \t]*#[ \t]*define[ \t]+/, "", m)
        if (!(m in deffile)) { deffile[m] = f; defline[m] = n }
      }
    }
    close(f)
    nlines[f] = n
  }
  function sentence(text,    i, s, c, prev, out) {
    gsub(/[ \t]+/, " ", text); sub(/^ /, "", text); sub(/ $/, "", text)
    out = text
    for (i = 1; i < length(text); i++) {
      c = substr(text, i, 1)
      if (c != "." || substr(text, i + 1, 1) != " ") continue
      prev = substr(text, 1, i)
      if (prev ~ /(e\.g|i\.e|cf|etc|resp|vs|\.)\.$/) continue
      out = prev
      break
    }
    return out
  }
  # The comment that ends on line k of f (k at or above a declaration), or "".
  function comment_ending(f, k,    l, text, j) {
    l = src[f, k]
    if (l ~ /\*\/[ \t]*$/) {
      text = ""
      for (j = k; j >= 1; j--) {
        l = src[f, j]
        text = l " " text
        if (index(l, "/*") > 0) break
      }
      sub(/^.*\/\*+/, "", text); sub(/\*+\/[ \t]*$/, "", text)
      gsub(/ \*[ \t]/, " ", text); gsub(/ \*$/, " ", text)
      return text
    }
    if (l ~ /^[ \t]*\/\//) {
      text = ""
      for (j = k; j >= 1 && src[f, j] ~ /^[ \t]*\/\//; j--) {
        l = src[f, j]; sub(/^[ \t]*\/\/+/, "", l); text = l " " text
      }
      return text
    }
    return ""
  }
  # The comment heading the block of non-blank lines that holds line k.
  function doc_above(f, k,    j, t) {
    for (j = k - 1; j >= 1; j--) {
      if (src[f, j] ~ /^[ \t]*$/) return ""
      t = comment_ending(f, j)
      if (t != "") return sentence(t)
    }
    return ""
  }
  function header_doc(f,    j, t) {
    for (j = 1; j <= nlines[f]; j++) {
      if (src[f, j] ~ /^[ \t]*$/) continue
      if (src[f, j] ~ /^[ \t]*(\/\*|\/\/)/) {
        for (; j <= nlines[f]; j++) {
          t = comment_ending(f, j)
          if (t != "") return sentence(t)
          if (src[f, j] ~ /^[ \t]*\/\//) return sentence(comment_ending(f, j))
        }
      }
      return ""
    }
    return ""
  }
  BEGIN { while ((getline f <all) > 0) load(f) }
  {
    name = $1; h = $2; k = $3 + 0
    d = doc_above(h, k)
    l = src[h, k]
    if (d == "" && index(l, "SARN_EXPORT") == 0 && match(l, /^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*\(/)) {
      m = substr(l, RSTART, RLENGTH); gsub(/[ \t(]/, "", m)
      # a macro that declares through other macros: follow the chain of
      # definitions until one has a comment above its block
      for (hops = 0; d == "" && (m in deffile) && hops < 8; hops++) {
        d = doc_above(deffile[m], defline[m])
        if (d != "") break
        l = src[deffile[m], defline[m]]
        sub(/^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*(\([^)]*\))?[ \t]*/, "", l)
        if (!match(l, /^[A-Za-z_][A-Za-z0-9_]*[ \t]*\(/)) break
        m = substr(l, RSTART, RLENGTH); gsub(/[ \t(]/, "", m)
      }
    }
    if (d == "") d = header_doc(h)
    sub(/^core\//, "", h)
    printf "%-34s %-28s %s\n", name, h, d
  }
' "$tmp/found" >"$tmp/body"

{
  echo "# The exported names of libtorvel-sarn: name, public header (under core/), doc."
  echo "# Generated by tools/api_index.sh from tests/exports/*.txt and the public headers;"
  echo "# regenerate with: bash tools/api_index.sh   (exports_test checks names and headers)."
  echo "# The doc is the first sentence of the comment above the declaration, else above the"
  echo "# macro invocation or macro definition that generates it, else of the header's opening comment."
  cat "$tmp/body"
} >"$tmp/index"

case "$mode" in
  print) cat "$tmp/index" ;;
  write)
    mkdir -p "$(dirname "$index")"
    cp "$tmp/index" "$index"
    echo "api_index: wrote $index ($(wc -l <"$tmp/body") names)"
    ;;
  check)
    if [ ! -f "$index" ]; then
      echo "api_index: $index is missing; regenerate it with: bash tools/api_index.sh" >&2
      exit 1
    fi
    key() { sed -e '/^#/d' "$1" | awk '{ print $1, $2 }'; }
    if ! diff <(key "$index") <(key "$tmp/index") >"$tmp/diff"; then
      echo "api_index: $index is stale (< committed, > from the headers):" >&2
      grep -E '^[<>]' "$tmp/diff" >&2 || true
      echo "api_index: regenerate it with: bash tools/api_index.sh" >&2
      exit 1
    fi
    if ! cmp -s "$index" "$tmp/index"; then
      echo "api_index: names and headers are current; some docs changed (bash tools/api_index.sh rewrites them)"
    fi
    ;;
esac
