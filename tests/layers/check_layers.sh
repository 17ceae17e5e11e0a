#!/usr/bin/env bash
# Compiles one-line files under each layer's include path and checks that what the layer
# may not use stops the compiler with the layer rule, while what it may use compiles.
#   check_layers.sh CXX SOURCE_ROOT POISON_ROOT
set -uo pipefail
cxx=$1 src=$2 poison=$3
failures=0

# layer | include | may it (yes/no)
rows='
qm_engine | "engine/scene.hpp"          | yes
qm_engine | "game/core/game_manager.hpp"       | no
qm_engine | "game/clients/sqlite_analytics.hpp" | no
qm_engine | <SDL2/SDL.h>                  | no
qm_game     | "engine/ui.hpp"             | yes
qm_game     | <sqlite3.h>                   | no
qm_game     | <SDL.h>                       | no
qm_game     | <SDL2/SDL_ttf.h>              | no
qm_game     | <SDL2/SDL_render.h>           | no
qm_game     | <png.h>                       | no
qm_game     | <libnotify/notify.h>          | no
qm_game     | "backends/sdl/desktop.hpp"    | no
qm_game     | "game/clients/sqlite_analytics.hpp" | no
qm_game     | "backends/headless/transcript_console.hpp" | no
qm_game     | "app/main_scene.hpp"          | no
qm_desktop  | <SDL2/SDL.h>                  | yes
qm_desktop  | <png.h>                       | yes
qm_desktop  | <sqlite3.h>                   | no
qm_desktop  | "game/core/game_manager.hpp"       | no
qm_desktop  | "engine/art.hpp"              | yes
qm_desktop  | "game/art/looks.hpp"          | no
qm_art      | "backends/sdl/scene_renderer.hpp" | no
qm_art      | "game/view/board_looks.hpp"   | yes
qm_game     | "game/art/looks.hpp"          | no
qm_clients  | <sqlite3.h>                   | yes
qm_clients  | <SDL2/SDL.h>                  | no
qm_clients  | "backends/headless/scripted_analytics.hpp" | no
qm_headless | "game/clients/sqlite_analytics.hpp" | no
qm_app      | "game/core/game_manager.hpp"       | yes
qm_app      | "game/clients/sqlite_analytics.hpp" | yes
qm_app      | "backends/headless/scripted_analytics.hpp" | yes
qm_app      | "backends/sdl/desktop.hpp"    | no
qm_app      | <SDL2/SDL.h>                  | no
qm_app      | <sqlite3.h>                   | no
'
while IFS='|' read -r layer include may; do
  layer=$(echo $layer) include=$(echo $include) may=$(echo $may)
  [ -n "$layer" ] || continue
  out=$(printf '#include %s\n' "$include" |
        "$cxx" -std=c++20 -fsyntax-only -I"$poison/$layer" -I"$src" -x c++ - 2>&1)
  status=$?
  if [ "$may" = yes ] && [ $status -ne 0 ]; then
    echo "FAIL: $layer should compile #include $include:"; echo "$out" | head -5
    failures=$((failures + 1))
  elif [ "$may" = no ] && ! grep -q "$layer may not include" <<<"$out"; then
    echo "FAIL: $layer should be refused #include $include (status $status):"; echo "$out" | head -5
    failures=$((failures + 1))
  fi
done <<<"$rows"

# No quoted include climbs out of its folder, and the scan sees one that does.
if ! out=$("$src/cmake/no_parent_includes.sh" "$src" 2>&1); then
  echo "FAIL: quoted includes with \"..\":"; echo "$out"
  failures=$((failures + 1))
fi
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
mkdir -p "$planted/game/core" "$planted/game/view"
printf '#include "game/core/ok.hpp"\n' >"$planted/game/core/ok.cpp"
printf '#include "../../backends/sdl/desktop.hpp"\n' >"$planted/game/core/leak.cpp"
printf '  #  include "view/../../backends/sdl/desktop.hpp"\n' >"$planted/game/view/leak.hpp"
out=$("$src/cmake/no_parent_includes.sh" "$planted" 2>&1)
for leak in game/core/leak.cpp:1 game/view/leak.hpp:1; do
  grep -q "^$leak:" <<<"$out" || { echo "FAIL: the scan missed the planted include in $leak"; failures=$((failures + 1)); }
done
grep -q "ok.cpp" <<<"$out" && { echo "FAIL: the scan refused game/core/ok.cpp"; failures=$((failures + 1)); }

[ $failures -eq 0 ] && echo "layer rules hold"
exit $((failures > 0))
