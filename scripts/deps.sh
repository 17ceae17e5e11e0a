#!/usr/bin/env bash
# Prints each target's direct dependencies, as the build itself links them (read from
# CMake's graphviz export, so it cannot drift from CMakeLists.txt; the build-settings
# target qm_warnings, which everything links, is left out), then the include graph of
# the sources: folder -> folders it includes from, read from the #include "..." lines.
#   scripts/deps.sh [BUILD_DIR]     (default: build; configured first if needed)
#   scripts/deps.sh --check [ROOT]  fails on an include docs/architecture.md does not
#                                   allow (ROOT: another tree, with its own page)
set -euo pipefail
cd "$(dirname "$0")/.."

# The sources of a tree and their quoted includes, as "FILE<TAB>LINE<TAB>INCLUDE", after a
# list of every file (one "FILE" a line) so that an include can be found beside its file.
include_lines() {
  local root=$1 files
  files=$(cd "$root" && find . \( -name .git -o -name 'build*' -o -name node_modules -o -name dist \) -prune -o \
            -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print | sed 's#^\./##' | sort)
  printf '%s\n' "$files"
  echo "--"
  [ -z "$files" ] || (cd "$root" && printf '%s\n' "$files" | tr '\n' '\0' |
    xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' |
    sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/\1\t\2\t\3/') || true
}

# Reads the rooms of docs/architecture.md (every table headed "| target | folders | may
# use | ...", and the paragraph of headers shared by the game folders), then the
# include lines; prints the graph, or with check=1 each include the page does not allow.
graph_awk='
function dirof(p) { return p ~ /\// ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : "." }
function norm(p,   n, parts, out, i, k) {
  n = split(p, parts, "/"); k = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "." || parts[i] == "") continue
    if (parts[i] == ".." && k > 0) { k--; continue }
    out[++k] = parts[i]
  }
  p = ""; for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}
function ticks(text, into,   n, s, t, m, w, i) {
  n = 0
  while (match(text, /`[^`]*`/)) {
    s = substr(text, RSTART + 1, RLENGTH - 2); text = substr(text, RSTART + RLENGTH)
    m = split(s, w, " "); for (i = 1; i <= m; i++) into[++n] = w[i]
  }
  return n
}
# The node a file belongs to: itself when a row names it, else its folder.
function node(f) { return (f in fileRoom) ? f : dirof(f) }
# The rows of a node: those naming the file, else the row of the longest folder it is in.
function rooms(nd,   best, r, i, p) {
  if (nd in fileRoom) return fileRoom[nd]
  best = ""; bestLen = -1
  for (p in folderRoom) if ((nd "/") ~ ("^" p) && length(p) > bestLen) { best = folderRoom[p]; bestLen = length(p) }
  return best
}
function reach(r, t,   u, n, us, i) {
  if ((r SUBSEP t) in seen) return seen[r, t]
  seen[r, t] = 0
  if (r == t) return seen[r, t] = 1
  n = split(uses[r], us, " ")
  for (i = 1; i <= n; i++) if ((us[i] in rowOf) && reach(rowOf[us[i]], t)) return seen[r, t] = 1
  return 0
}
function allowed(from, to,   a, b, na, nb, i, j) {
  na = split(from, a, " "); nb = split(to, b, " ")
  for (i = 1; i <= na; i++) {
    if (any[a[i]]) return 1
    for (j = 1; j <= nb; j++) if (reach(a[i], b[j])) return 1
  }
  return 0
}
function refuse(msg) { print msg > "/dev/stderr"; bad++ }
FILENAME == docFile {
  if ($0 ~ /^\| *target *\| *folders *\| *may use *\|/) { inTable = 1; next }
  if (inTable && $0 ~ /^\| *---/) next
  if (inTable && $0 !~ /^\|/) inTable = 0
  if (inTable) {
    split($0, col, "|"); r = ++rows
    n = ticks(col[2], names); label[r] = ""
    for (i = 1; i <= n; i++) { rowOf[names[i]] = r; label[r] = label[r] (i > 1 ? " " : "") names[i] }
    n = ticks(col[3], paths)
    for (i = 1; i <= n; i++) {
      if (paths[i] !~ /\//) continue
      if (paths[i] ~ /\/$/) folderRoom[paths[i]] = r
      else fileRoom[paths[i]] = (paths[i] in fileRoom) ? fileRoom[paths[i]] " " r : r
      if (label[r] == "qm_game" && paths[i] ~ /\/$/) gameDir[substr(paths[i], 1, length(paths[i]) - 1)] = 1
    }
    any[r] = col[4] ~ /anything/
    n = ticks(col[4], used); uses[r] = ""
    for (i = 1; i <= n; i++) uses[r] = uses[r] " " used[i]
    next
  }
  if ($0 ~ /^Headers shared by the game folders/) inShared = 1
  if (inShared && $0 ~ /^ *$/) inShared = 0
  if (inShared) { n = ticks($0, sh); for (i = 1; i <= n; i++) if (sh[i] ~ /\.hpp$/) shared[sh[i]] = 1 }
  next
}
!listed { if ($0 == "--") { listed = 1; next } exists[$0] = 1; next }
{
  split($0, f, "\t"); file = f[1]; line = f[2]; inc = f[3]
  beside = norm(dirof(file) "/" inc)
  if (beside in exists) target = beside
  else if (norm(inc) in exists) target = norm(inc)
  else next  # not one of ours (a generated file, or one the build makes)
  from = node(file); to = node(target)
  if (from == to) next
  arrow[from, to] = 1
  if (!check) next
  fr = rooms(from); tr = rooms(to)
  if (fr == "") { if (!(from in lost)) refuse(from ": in no room of " docFile); lost[from] = 1; next }
  if (tr == "") { if (!(to in lost)) refuse(to ": in no room of " docFile); lost[to] = 1; next }
  if (!allowed(fr, tr))
    refuse(file ":" line ": includes \"" inc "\": " from " -> " to " is not allowed by " docFile)
  else if ((dirof(file) in gameDir) && (dirof(target) in gameDir) && dirof(file) != dirof(target) &&
           target !~ /_manager\.hpp$/ && !(target in shared))
    refuse(file ":" line ": includes \"" inc "\", a header of " dirof(target) " that is neither a manager'"'"'s nor shared (" docFile ")")
}
END {
  if (check) {
    if (rows == 0) refuse(docFile ": no table of rooms found")
    exit bad > 0
  }
  for (key in arrow) { split(key, p, SUBSEP); print p[1], p[2] }
}'

# Each manager (a class derived from Singleton) and the folder of its header, then every
# definition "Manager::operation(" at the start of a line of a .cpp: one outside that
# folder is refused.
stray_definitions() {
  local root=$1
  (cd "$root" && find . \( -name .git -o -name 'build*' -o -name node_modules -o -name dist \) -prune -o \
     -type f \( -name '*.hpp' -o -name '*.cpp' \) -print | sed 's#^\./##' | sort | tr '\n' '\0' |
   xargs -0 -r awk '
     FNR == 1 { dir = FILENAME; sub(/\/[^\/]*$/, "", dir) }
     FILENAME ~ /\.hpp$/ && match($0, /(class|struct) [A-Za-z_0-9]+( final)? *: *public Singleton</) {
       split(substr($0, RSTART, RLENGTH), w, " "); home[w[2]] = dir
     }
     FILENAME ~ /\.cpp$/ && $0 ~ /^[A-Za-z]/ && $0 !~ /;[ \t]*$/ &&
       match($0, /[A-Za-z_0-9]+::~?[A-Za-z_0-9]+\(/) {
       split(substr($0, RSTART, RLENGTH), w, "::"); defs[++n] = w[1] SUBSEP dir SUBSEP FILENAME ":" FNR
     }
     END {
       for (i = 1; i <= n; i++) {
         split(defs[i], d, SUBSEP)
         if ((d[1] in home) && home[d[1]] != d[2]) {
           print d[3] ": defines an operation of " d[1] " outside its folder, " home[d[1]] > "/dev/stderr"; bad = 1
         }
       }
       exit bad
     }')
}

if [ "${1:-}" = --check ]; then
  root=${2:-.}
  status=0
  include_lines "$root" | awk -v check=1 -v docFile="$root/docs/architecture.md" "$graph_awk" "$root/docs/architecture.md" - ||
    status=1
  stray_definitions "$root" || status=1
  [ $status -ne 0 ] || echo "the include graph follows $root/docs/architecture.md; every manager is defined in its folder"
  exit $status
fi

build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
dot=$(mktemp -d)
trap 'rm -rf "$dot"' EXIT
cmake --graphviz="$dot/qm.dot" "$build" >/dev/null
echo "targets (what each links):"
# Our own targets are the nodes labelled qm_*, quillmarch and levelgen; edge lines end
# in "// FROM -> TO".
{
  sed -n 's#.*label = "\(qm_[^"]*\|quillmarch[^"]*\|levelgen\)".*#\1 -#p' "$dot/qm.dot"
  sed -n 's#.*// \([^ ]*\) -> \([^ ]*\)$#\1 \2#p' "$dot/qm.dot"
} | awk '$1 != "qm_warnings" && $1 != $2 && $2 != "qm_warnings" &&
         ($1 ~ /^qm_/ || $1 ~ /^quillmarch/ || $1 == "levelgen")' | sort -u |
  awk '{ if (!($1 in deps)) deps[$1] = ""; if ($2 != "-") deps[$1] = deps[$1] " " $2 }
       END { for (t in deps) print "  " t ":" (deps[t] == "" ? " (none)" : deps[t]) }' | sort
echo "includes (folder -> folders it includes from):"
include_lines . | awk -v check=0 -v docFile=docs/architecture.md "$graph_awk" docs/architecture.md - | sort |
  awk '$1 != from { if (from != "") print line; from = $1; line = "  " $1 " ->" } { line = line " " $2 }
       END { if (from != "") print line }'
