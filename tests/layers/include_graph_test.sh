#!/usr/bin/env bash
# The include graph of the tree follows docs/architecture.md and every manager is defined
# in its folder; the check refuses each kind of include the page forbids, and a manager
# defined elsewhere, planted one at a time in a small tree beside the page.
#   include_graph_test.sh SOURCE_ROOT
set -uo pipefail
src=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$("$src/scripts/deps.sh" --check "$src" 2>&1) || fail "the tree breaks the page's rules:"$'\n'"$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plant() {  # plant FILE INCLUDE...
  local file=$1 inc; shift
  mkdir -p "$(dirname "$tree/$file")"
  for inc in "$@"; do printf '#include "%s"\n' "$inc"; done >>"$tree/$file"
}
fresh() {
  tree=$work/tree; rm -rf "$tree"; mkdir -p "$tree/docs"
  cp "$src/docs/architecture.md" "$tree/docs/"
  plant engine/scene.hpp
  plant backends/sdl/desktop.hpp engine/scene.hpp
  plant game/core/game_manager.hpp engine/scene.hpp
  plant game/core/cosmetic_catalogue.hpp game/view/view_manager.hpp
  plant game/view/view_manager.hpp game/core/game_manager.hpp
  plant game/view/square_helper.hpp
  plant game/view/view_manager.cpp game/view/view_manager.hpp square_helper.hpp
  plant game/ui/ui_manager.cpp game/view/view_manager.hpp game/core/cosmetic_catalogue.hpp
  plant app/main.cpp backends/sdl/desktop.hpp game/core/game_manager.hpp
}

fresh
out=$("$src/scripts/deps.sh" --check "$tree" 2>&1) || fail "the allowed tree is refused:"$'\n'"$out"

# file | include | what the refusal must say
cases='
engine/scene.cpp          | game/core/game_manager.hpp      | engine -> game/core is not allowed
game/core/game_manager.cpp | backends/sdl/desktop.hpp       | game/core -> backends/sdl is not allowed
game/core/leak.cpp        | ../../backends/sdl/desktop.hpp  | game/core -> backends/sdl is not allowed
app/main_scene.cpp        | backends/sdl/desktop.hpp        | app -> backends/sdl is not allowed
game/ui/ui_manager.cpp    | game/view/square_helper.hpp     | a header of game/view that is neither
newroom/thing.cpp         | engine/scene.hpp                | newroom: in no room
'
while IFS='|' read -r file inc says; do
  file=$(echo $file) inc=$(echo $inc) says=$(echo $says)
  [ -n "$file" ] || continue
  fresh
  plant "$file" "$inc"
  if out=$("$src/scripts/deps.sh" --check "$tree" 2>&1); then
    fail "$file including $inc passed the check"
  elif ! grep -qF "$says" <<<"$out"; then
    fail "$file including $inc: expected \"$says\", got:"$'\n'"$out"
  fi
done <<<"$cases"

# A manager's operation defined in another folder's file.
fresh
echo 'class ViewManager final : public Singleton<ViewManager> {};' >>"$tree/game/view/view_manager.hpp"
echo 'void ViewManager::setHeads() {}' >>"$tree/game/view/view_manager.cpp"
out=$("$src/scripts/deps.sh" --check "$tree" 2>&1) || fail "a definition in the manager's own folder is refused:"$'\n'"$out"
printf '%s\n' '#include "game/view/view_manager.hpp"' 'void ViewManager::setDictHeads() {' '}' >"$tree/game/core/looks.cpp"
out=$("$src/scripts/deps.sh" --check "$tree" 2>&1)
grep -qF "game/core/looks.cpp:2: defines an operation of ViewManager outside its folder, game/view" <<<"$out" ||
  fail "ViewManager defined in game/core passed:"$'\n'"$out"

[ $failures -eq 0 ] && echo "the include graph follows docs/architecture.md, and the check refuses what it forbids"
exit $((failures > 0))
