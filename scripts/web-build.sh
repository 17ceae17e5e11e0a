#!/usr/bin/env bash
# Builds the game as a web page in web/dist/: index.html, quillmarch.js/.wasm/.data (the
# fonts), a web app manifest, icons and a service worker. Installs emscripten from Debian if
# it is missing, and builds SDL2, SDL2_ttf, FreeType and SQLite for WebAssembly from Debian's
# source packages once, into a cache ($QM_WEB_CACHE, default ~/.cache/quillmarch-web), so
# later runs only build the game. --sources-only stops once the sources are fetched (a
# quick check that this machine can fetch them, without emscripten).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=${QM_WEB_CACHE:-$HOME/.cache/quillmarch-web}
prefix=$cache/prefix
jobs=${QM_JOBS:-4}  # the machine is shared: four at a time unless told

sources_only=false
case "${1:-}" in
  "") ;;
  --sources-only) sources_only=true ;;
  *) echo "usage: scripts/web-build.sh [--sources-only]" >&2; exit 2 ;;
esac
if $sources_only; then ./scripts/install-deps.sh; else ./scripts/install-deps.sh --web; fi
# emcc runs its tools with node and looks for Debian's node modules here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export EM_CACHE=$cache/em-cache
mkdir -p "$cache/src" "$prefix/lib" "$prefix/include" "$EM_CACHE"
if [ ! -f "$EM_CACHE/.ready" ]; then
  # Debian's emscripten keeps its prebuilt system libraries in a cache folder that is not
  # ours to write; start ours from a copy of it.
  cp -r /usr/share/emscripten/cache/. "$EM_CACHE/" 2>/dev/null || true
  touch "$EM_CACHE/.ready"
fi

# ---------------------------------------------------------------- sources, from Debian
fetch_source() {  # package -> unpacked folder under $cache/src
  local pkg=$1
  if ! ls "$cache/src/$pkg"_*.dsc >/dev/null 2>&1; then
    echo "web-build: fetching the source of $pkg"
    mkdir -p "$cache/apt/lists/partial"
    local mirror log=$cache/apt/log
    # Whatever archive apt is set up with (one-line or deb822 sources); it says what is
    # missing when there is none.
    mirror=$("$root/scripts/apt-mirror.sh") ||
      { echo "web-build: cannot fetch the source of $pkg: no Debian archive to fetch it from" >&2; exit 1; }
    echo "deb-src $mirror bookworm main" > "$cache/apt/src.list"
    local apt=(-o "Dir::Etc::SourceList=$cache/apt/src.list" -o Dir::Etc::SourceParts=/dev/null
               -o "Dir::State::Lists=$cache/apt/lists")
    if [ ! -f "$cache/apt/.updated" ] || ! cmp -s "$cache/apt/src.list" "$cache/apt/.updated"; then
      apt-get "${apt[@]}" update -qq >"$log" 2>&1 ||
        { cat "$log" >&2; echo "web-build: cannot read the source index of $mirror (deb-src)" >&2; exit 1; }
      cp "$cache/apt/src.list" "$cache/apt/.updated"
    fi
    if ! (cd "$cache/src" && apt-get "${apt[@]}" source -qq --download-only "$pkg" >"$log" 2>&1); then
      cat "$log" >&2
      echo "web-build: cannot fetch the source of $pkg from $mirror (deb-src)" >&2
      exit 1
    fi
  fi
}

fetch_source libsdl2
fetch_source libsdl2-ttf
fetch_source freetype
fetch_source sqlite3
if $sources_only; then
  echo "web-build: sources ready in $cache/src"
  exit 0
fi
cd "$cache/src"
[ -d SDL2-2.26.5 ] || tar xzf libsdl2_*.orig.tar.gz
[ -d SDL2_ttf-2.20.1 ] || tar xJf libsdl2-ttf_*.orig.tar.xz
[ -d freetype-2.12.1 ] || tar xJf freetype_*dfsg.orig.tar.xz
[ -d sqlite3-3.40.1 ] || tar xJf sqlite3_3.40.1.orig.tar.xz

# --------------------------------------------------------------------- the libraries
# Each library is compiled file by file with emcc and archived: configure scripts run a
# compiler test per check, which under emcc takes minutes.
compile_all() {  # archive, then source files; flags in $cflags
  local archive=$1; shift
  local objdir
  objdir=$cache/obj/$(basename "$archive" .a)
  mkdir -p "$objdir"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'o="$0/$(echo "{}" | tr / _).o"; [ "$o" -nt "{}" ] || emcc -c "{}" -o "$o" $1' "$objdir" "$cflags"
  rm -f "$archive"
  emar rcs "$archive" "$objdir"/*.o
}

if [ ! -f "$prefix/lib/libSDL2.a" ]; then
  echo "web-build: building SDL2 for the web"
  sdl=$cache/src/SDL2-2.26.5
  cd "$sdl/src"
  files=$(ls ./*.c atomic/*.c audio/*.c audio/emscripten/*.c audio/dummy/*.c audio/disk/*.c \
    cpuinfo/*.c dynapi/*.c events/*.c file/*.c filesystem/emscripten/*.c haptic/*.c haptic/dummy/*.c \
    joystick/*.c joystick/emscripten/*.c joystick/virtual/*.c loadso/dlopen/*.c locale/*.c \
    locale/emscripten/*.c main/dummy/*.c misc/*.c misc/emscripten/*.c power/*.c power/emscripten/*.c \
    render/*.c render/software/*.c render/opengles2/*.c sensor/*.c sensor/dummy/*.c stdlib/*.c \
    thread/*.c thread/generic/*.c timer/*.c timer/unix/*.c video/*.c video/emscripten/*.c \
    video/dummy/*.c video/yuv2rgb/*.c | sed "s#^#$sdl/src/#")
  cflags="-O2 -w -I$sdl/include"
  # shellcheck disable=SC2086
  compile_all "$prefix/lib/libSDL2.a" $files
  mkdir -p "$prefix/include/SDL2"
  cp "$sdl"/include/*.h "$prefix/include/SDL2/"
fi

if [ ! -f "$prefix/lib/libfreetype.a" ]; then
  echo "web-build: building FreeType for the web"
  ft=$cache/src/freetype-2.12.1
  # The modules of FreeType's own default build, without the optional compressors.
  files=$(printf "$ft/src/%s\n" base/ftsystem.c base/ftinit.c base/ftdebug.c base/ftbase.c base/ftbbox.c \
    base/ftglyph.c base/ftbitmap.c base/ftmm.c base/fttype1.c base/ftsynth.c base/ftstroke.c base/ftfstype.c \
    base/ftgasp.c base/ftpatent.c base/ftotval.c base/ftpfr.c base/ftcid.c base/ftgxval.c base/ftwinfnt.c \
    truetype/truetype.c type1/type1.c cff/cff.c cid/type1cid.c pfr/pfr.c type42/type42.c winfonts/winfnt.c \
    pcf/pcf.c bdf/bdf.c sfnt/sfnt.c autofit/autofit.c pshinter/pshinter.c raster/raster.c smooth/smooth.c \
    sdf/sdf.c svg/svg.c psaux/psaux.c psnames/psnames.c gzip/ftgzip.c lzw/ftlzw.c)
  cflags="-O2 -w -DFT2_BUILD_LIBRARY -I$ft/include"
  # shellcheck disable=SC2086
  compile_all "$prefix/lib/libfreetype.a" $files
  cp -r "$ft/include/." "$prefix/include/"
fi

if [ ! -f "$prefix/lib/libSDL2_ttf.a" ]; then
  echo "web-build: building SDL2_ttf for the web"
  ttf=$cache/src/SDL2_ttf-2.20.1
  cflags="-O2 -w -I$prefix/include -I$prefix/include/SDL2"
  compile_all "$prefix/lib/libSDL2_ttf.a" "$ttf/SDL_ttf.c"
  cp "$ttf/SDL_ttf.h" "$prefix/include/SDL2/"
fi
if [ ! -f "$prefix/lib/libsqlite3.a" ]; then
  echo "web-build: building SQLite for the web"
  # Debian's source is SQLite's own tree; its one-file form, which is what builds for the
  # web, comes out of SQLite's native build (it needs tclsh).
  amalgamation=$cache/obj/sqlite3-amalgamation
  mkdir -p "$amalgamation"
  if [ ! -f "$amalgamation/sqlite3.c" ]; then
    (cd "$amalgamation" && CC=gcc "$cache/src/sqlite3-3.40.1/configure" --disable-tcl >/dev/null &&
      make sqlite3.c >/dev/null)
  fi
  # The page has one thread and loads no extensions.
  cflags="-Os -w -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_MEMSTATUS=0"
  compile_all "$prefix/lib/libsqlite3.a" "$amalgamation/sqlite3.c"
  cp "$amalgamation/sqlite3.h" "$prefix/include/"
fi
# Header-only, from its Debian package.
[ -d "$prefix/include/nlohmann" ] || cp -r /usr/include/nlohmann "$prefix/include/"

# ----------------------------------------------------------------------------- the game
cd "$root"
emcmake cmake -S web -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_WEB_DEPS="$prefix" >/dev/null
cmake --build build-web -j "$jobs"

# The icons are the desktop's, painted by the project's icon tool.
dist=web/dist
rm -rf "$dist"
mkdir -p "$dist"
icons=$cache/icons
rm -rf "$icons" && mkdir -p "$icons"
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target icongen -j "$jobs" >/dev/null
"$(find build -name icongen -type f -perm -u+x | head -1)" "$icons" >/dev/null
cp "$icons/quillmarch-256.png" "$dist/icon-256.png"
cp "$icons/quillmarch-512.png" "$dist/icon-512.png"
cp web/page/index.html web/page/manifest.webmanifest "$dist/"
cp build-web/quillmarch.wasm build-web/quillmarch.data "$dist/"
# The linker writes a random package_uuid into quillmarch.js on every link, which would make
# an unchanged rebuild a new download for every player: it becomes the fonts' own hash.
data_hash=$(sha256sum build-web/quillmarch.data | cut -c1-32)
sed -E "s/\"package_uuid\":\"[^\"]*\"/\"package_uuid\":\"$data_hash\"/" build-web/quillmarch.js > "$dist/quillmarch.js"
if ! grep -q "\"package_uuid\":\"$data_hash\"" "$dist/quillmarch.js"; then
  echo "web-build: no package_uuid found in quillmarch.js to replace: each build would differ" >&2
  exit 1
fi
# Every file the worker keeps goes into the stamp: a change to any of them, the page
# included, must reach players who have the old copy. The same files give the same stamp.
stamp=$(cd "$dist" && cat index.html manifest.webmanifest icon-256.png icon-512.png \
  quillmarch.js quillmarch.wasm quillmarch.data | sha256sum | cut -c1-12)
sed "s/@BUILD@/$stamp/" web/page/sw.js > "$dist/sw.js"
# Brotli copies for a server that sends them (web/tests/serve.js does); brotli at its best
# takes seconds, so each is kept by content and made once.
node web/tests/serve.js --precompress "$dist" build-web/brotli
echo "web-build: web/dist ready ($(du -sh "$dist" | cut -f1), build $stamp)"
