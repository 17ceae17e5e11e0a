#!/usr/bin/env bash
# Prints the Debian archive apt on this machine fetches bookworm from, read from both forms
# of apt's sources: one-line (sources.list, sources.list.d/*.list) and deb822
# (sources.list.d/*.sources). $QM_DEBIAN_MIRROR, when set, wins. With no archive found,
# says which files it read and exits 1.
#   scripts/apt-mirror.sh [ROOT]   (ROOT: read the sources of another root, e.g. a chroot)
set -euo pipefail
if [ -n "${QM_DEBIAN_MIRROR:-}" ]; then
  echo "$QM_DEBIAN_MIRROR"
  exit 0
fi
root=${1:-}
list=/etc/apt/sources.list
parts=/etc/apt/sources.list.d
if [ -z "$root" ] && command -v apt-config >/dev/null 2>&1; then
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  parts=${parts%/}
fi
files=("$root$list")
for f in "$root$parts"/*.list "$root$parts"/*.sources; do [ -e "$f" ] && files+=("$f"); done

# One line per source that serves suite bookworm itself (not -security or -updates):
# its URI, from either form.
found=$({
  for f in "${files[@]}"; do
    [ -r "$f" ] || continue
    case "$f" in
      *.sources)
        # Stanzas separated by blank lines; Enabled: no turns one off.
        awk 'function flush() {
               if (types ~ /(^| )deb( |$)/ && enabled != "no" && (" " suites " ") ~ / bookworm /)
                 { n = split(uris, u, " "); for (i = 1; i <= n; i++) print u[i] }
               types = uris = suites = ""; enabled = "yes" }
             BEGIN { enabled = "yes" }
             /^[ \t]*#/ { next }
             /^[ \t]*$/ { flush(); next }
             { key = tolower($1); sub(/^[^:]*:[ \t]*/, "") }
             key == "types:" { types = $0 } key == "uris:" { uris = $0 }
             key == "suites:" { suites = $0 } key == "enabled:" { enabled = tolower($0) }
             END { flush() }' "$f" ;;
      *)
        # deb [options] URI suite component...
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
          awk '$1 == "deb" && $3 == "bookworm" { print $2 }' ;;
    esac
  done
} | sed 's|/*$||')
if [ -n "$found" ]; then
  echo "${found%%$'\n'*}"
  exit 0
fi

echo "apt-mirror: no apt source for Debian bookworm in ${files[*]}" >&2
echo "apt-mirror: add one (e.g. 'deb http://deb.debian.org/debian bookworm main' in $list)" \
  "or set QM_DEBIAN_MIRROR" >&2
exit 1
