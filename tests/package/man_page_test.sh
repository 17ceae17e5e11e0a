#!/usr/bin/env bash
# The manual page as a reader sees it (man -l ... | col -b): its examples run and do what
# the page says, and each of the program's options heads a paragraph of its own.
#   tests/package/man_page_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
page=$2/packaging/quillmarch.6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin" "$tmp/run"
ln -s "$build/quillmarch" "$tmp/bin/quillmarch"

# The reader's own locale: groff may print other dashes and quotes in UTF-8.
text=$(LC_ALL=C.UTF-8 MANWIDTH=250 man -l "$page" | col -b)
fail=0
for opt in $("$build/quillmarch" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qE -- "^       (-[a-z], )?$opt( |\$)" <<<"$text" || { echo "no paragraph starts with $opt" >&2; fail=1; }
done

examples=$(awk '/^EXAMPLES/ {on=1; next} on && /^[^ ]/ {exit} on && NF {sub(/^ +/, ""); print}' <<<"$text")
[ "$(wc -l <<<"$examples")" -ge 2 ] || { echo "no examples found: $examples" >&2; exit 1; }
while IFS= read -r example; do
  if ! out=$(cd "$tmp/run" && PATH=$tmp/bin:$PATH HOME=$tmp bash -c "set -o pipefail; $example" 2>&1); then
    echo "example failed: $example" >&2; echo "$out" >&2; fail=1
  fi
  case "$example" in
    *--headless*) grep -qx 'state {"currentLevel":2}' <<<"$out" ||
      { echo "example printed no won level: $example" >&2; echo "$out" >&2; fail=1; } ;;
  esac
done <<<"$examples"
[ "$(head -c4 "$tmp/run/first-121.png" | od -An -c | tr -d ' ')" = '211PNG' ] ||
  { echo "the overview example wrote no picture" >&2; fail=1; }

# The game-services server's page, when it is built: each of its options too.
server=$build/server/quillmarch-services
if [ -x "$server" ]; then
  text=$(LC_ALL=C.UTF-8 MANWIDTH=250 man -l "$2/packaging/services/quillmarch-services.8" | col -b)
  for opt in $("$server" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qE -- "^       (-[a-z], )?$opt( |\$)" <<<"$text" || { echo "server: no paragraph starts with $opt" >&2; fail=1; }
  done
fi
exit $fail
