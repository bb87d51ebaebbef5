#!/usr/bin/env bash
# Builds every library of the Windows build with MinGW-w64 from Debian's own
# source packages (apt-get source, with Debian's patches), once per machine:
#
#   bash scripts/windows/build-deps.sh
#
# Each library goes into a prefix of its own in the cache folder
#   ${VELMORA_WIN_CACHE:-$HOME/.cache/velmora-win}/prefix/<name>-<version>-<recipe>
# where <recipe> is a hash of the build steps below and of the toolchain file:
# a new Debian version or a changed step builds that library anew, everything
# else is reused. The prefixes in use are written to $CACHE/deps.env, which
# scripts/windows/build.sh reads. Wall times of each step go to $CACHE/times.log.
#
# With names as arguments (e.g. "openssl qt6-base") only those are built.
# Environment: VELMORA_WIN_CACHE (cache folder), VELMORA_WIN_JOBS (parallel
# jobs, default: number of cores).
#
# Nothing is downloaded but Debian's source packages; apt is given a private
# sources list with deb-src entries, the system's apt configuration stays as it is.
set -euo pipefail
# Everything runs inside main, so that the script may be edited while a
# long build is running.
main() {
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
CACHE="${VELMORA_WIN_CACHE:-$HOME/.cache/velmora-win}"
JOBS="${VELMORA_WIN_JOBS:-$(nproc)}"
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN="$ROOT/cmake/mingw-w64.cmake"
export CC="$TRIPLE-gcc-posix" CXX="$TRIPLE-g++-posix"

bash "$ROOT/scripts/windows/install-deps.sh"

mkdir -p "$CACHE"/{src,build,prefix,apt/lists/partial,apt/cache/archives/partial}
TIMES="$CACHE/times.log"

log() { echo "== $* =="; }
elapsed() { # name seconds
  printf '%s\t%s\t%ss\n' "$(date -u +%FT%TZ)" "$1" "$2" >> "$TIMES"
  printf 'Dauer %s: %d min %02d s\n' "$1" $(( $2 / 60 )) $(( $2 % 60 ))
}

# ---- Debian's source packages through a private apt configuration ----------
cat > "$CACHE/apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
APT_OPTS=(-o "Dir::Etc::SourceList=$CACHE/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
          -o "Dir::State::Lists=$CACHE/apt/lists" -o "Dir::Cache=$CACHE/apt/cache"
          -o APT::Sandbox::User=root)

VERSIONS_FILE="$CACHE/versions.env"
declare -A VER
SOURCES=(qt6-base openssl sqlite3 sqlitecpp qrencode googletest libxcrypt)
if apt-get "${APT_OPTS[@]}" update -qq >/dev/null 2>&1; then
  for p in "${SOURCES[@]}"; do
    VER[$p]="$(apt-cache "${APT_OPTS[@]}" showsrc "$p" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1)"
  done
  # Qt's host tools (moc, rcc, uic) come from the installed qt6-base-dev-tools:
  # the Windows Qt must be the very same version.
  VER[qt6-base]="$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)"
  : > "$VERSIONS_FILE"
  for p in "${SOURCES[@]}"; do echo "VER[$p]='${VER[$p]}'" >> "$VERSIONS_FILE"; done
elif [ -f "$VERSIONS_FILE" ]; then
  echo "Hinweis: Paketquellen nicht erreichbar, verwende die zuletzt gebauten Versionen."
  # shellcheck disable=SC1090
  source "$VERSIONS_FILE"
else
  echo "Fehler: Debians Quellpakete sind nicht erreichbar und es gibt keinen Zwischenspeicher." >&2
  exit 1
fi
for p in "${SOURCES[@]}"; do
  [ -n "${VER[$p]}" ] || { echo "Fehler: keine Version für das Quellpaket $p gefunden." >&2; exit 1; }
done

# fetch_source PACKAGE -> prints the unpacked source directory
fetch_source() {
  local p="$1" v="${VER[$1]}" d="$CACHE/src/$1_${VER[$1]//:/_}"
  if [ ! -f "$d/.fertig" ]; then
    rm -rf "$d"; mkdir -p "$d"
    (cd "$d" && apt-get "${APT_OPTS[@]}" source -qq "$p=$v" >/dev/null 2>"$d/apt.log") || {
      cat "$d/apt.log" >&2; echo "Fehler: Quellpaket $p=$v konnte nicht geholt werden." >&2; exit 1; }
    touch "$d/.fertig"
  fi
  find "$d" -mindepth 1 -maxdepth 1 -type d | head -1
}

recipe_hash() { # function names... -> short hash of their bodies and the toolchain
  { for f in "$@"; do declare -f "$f"; done; cat "$TOOLCHAIN"; } | sha256sum | cut -c1-10
}

declare -A PREFIX
ONLY=" $* "
# run_step NAME FUNCTION [KEY-EXTRA]: builds into a fresh prefix unless it exists
run_step() {
  local name="$1" fn="$2" extra="${3:-}"
  local key; key="$(echo "$(recipe_hash "$fn")$extra" | sha256sum | cut -c1-10)"
  local prefix="$CACHE/prefix/$name-${VER[$name]//:/_}-$key"
  PREFIX[$name]="$prefix"
  if [ "$ONLY" != "  " ] && [[ "$ONLY" != *" $name "* ]]; then return; fi
  if [ -f "$prefix/.fertig" ]; then
    echo "Zwischenspeicher: $name ${VER[$name]} ($prefix)"
    return
  fi
  # unfinished builds of this library are of no use
  local old
  for old in "$CACHE/prefix/$name-"*; do
    [ -d "$old" ] && [ ! -f "$old/.fertig" ] && rm -rf "$old"
  done
  log "Baue $name ${VER[$name]} für Windows"
  local t0; t0=$(date +%s)
  local src; src="$(fetch_source "$name")"
  rm -rf "$prefix" "$CACHE/build/$name"
  mkdir -p "$prefix" "$CACHE/build/$name"
  "$fn" "$src" "$CACHE/build/$name" "$prefix"
  touch "$prefix/.fertig"
  rm -rf "$CACHE/build/$name"
  # the cache keeps one build per library
  for old in "$CACHE/prefix/$name-"*; do
    [ "$old" != "$prefix" ] && rm -rf "$old"
  done
  elapsed "$name" $(( $(date +%s) - t0 ))
}

cmake_cross() { # src build prefix [extra cmake args]
  local src="$1" build="$2" prefix="$3"; shift 3
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" > "$build/configure.log" || { tail -n 40 "$build/configure.log"; exit 1; }
  cmake --build "$build" -j"$JOBS" > "$build/build.log" 2>&1 || { tail -n 60 "$build/build.log"; exit 1; }
  cmake --install "$build" > /dev/null
}

# ---- OpenSSL 3 --------------------------------------------------------------
build_openssl() {
  local src="$1" build="$2" prefix="$3"
  (cd "$build" && "$src/Configure" mingw64 --cross-compile-prefix="$TRIPLE-" \
      CC=gcc-posix CXX=g++-posix shared no-tests \
      --prefix="$prefix" --libdir=lib > configure.log 2>&1 || { tail -n 30 configure.log; exit 1; }
   make -j"$JOBS" build_sw > build.log 2>&1 || { tail -n 60 build.log; exit 1; }
   make install_sw > install.log 2>&1 || { tail -n 30 install.log; exit 1; })
}

# ---- SQLite (amalgamation made with the host's tclsh, Debian's options) ------
build_sqlite3() {
  local src="$1" build="$2" prefix="$3"
  (cd "$build" && CC=gcc "$src/configure" --enable-fts5 > configure.log 2>&1 \
      && make sqlite3.c > amalgamation.log 2>&1) || { tail -n 30 "$build"/*.log; exit 1; }
  # Debian's CFLAGS (debian/rules) plus FTS5, which its configure call enables.
  local defs="-DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3
    -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
    -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION
    -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1
    -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
    -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
    -DSQLITE_MAX_VARIABLE_NUMBER=250000"
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  # shellcheck disable=SC2086
  "$CC" -O2 -fno-strict-aliasing $defs '-DSQLITE_API=__declspec(dllexport)' -shared \
    -o "$prefix/bin/libsqlite3-0.dll" -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a" "$build/sqlite3.c"
  cp "$build/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null \
    || cp "$build/sqlite3.h" "$build/sqlite3ext.h" "$prefix/include/"
  cat > "$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: ${VER[sqlite3]%%-*}
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

# ---- SQLiteCpp against that SQLite ------------------------------------------
build_sqlitecpp() {
  cmake_cross "$1" "$2" "$3" -DCMAKE_PREFIX_PATH="${PREFIX[sqlite3]}" \
    -DSQLITECPP_INTERNAL_SQLITE=OFF -DSQLITECPP_RUN_CPPLINT=OFF -DSQLITECPP_RUN_CPPCHECK=OFF \
    -DSQLITECPP_BUILD_TESTS=OFF -DSQLITECPP_BUILD_EXAMPLES=OFF -DBUILD_SHARED_LIBS=OFF \
    -DSQLite3_INCLUDE_DIR="${PREFIX[sqlite3]}/include" -DSQLite3_LIBRARY="${PREFIX[sqlite3]}/lib/libsqlite3.dll.a"
}

# ---- libqrencode (library only) ---------------------------------------------
build_qrencode() {
  cmake_cross "$1" "$2" "$3" -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DBUILD_SHARED_LIBS=OFF
  # CMake installs no pkg-config file; the program looks the library up by it.
  mkdir -p "$3/lib/pkgconfig"
  cat > "$3/lib/pkgconfig/libqrencode.pc" <<EOF
prefix=$3
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: libqrencode
Description: A QR Code encoding library
Version: ${VER[qrencode]%%-*}
Libs: -L\${libdir} -lqrencode
Cflags: -I\${includedir}
EOF
}

# ---- GoogleTest -------------------------------------------------------------
build_googletest() {
  cmake_cross "$1" "$2" "$3" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
}

# ---- libxcrypt (bcrypt "$2b$", the same library as on Linux) ---------------
build_libxcrypt() {
  local src="$1" build="$2" prefix="$3"
  (cd "$src" && { [ -x configure ] || autoreconf -fi > "$build/autoreconf.log" 2>&1; }) \
    || { tail -n 30 "$build/autoreconf.log"; exit 1; }
  (cd "$build" && "$src/configure" --host="$TRIPLE" --prefix="$prefix" \
      --enable-hashes=bcrypt,bcrypt_a,bcrypt_y --enable-obsolete-api=no --disable-symvers --disable-werror --disable-failure-tokens \
      --disable-static --enable-shared > configure.log 2>&1 || { tail -n 40 configure.log; exit 1; }
   make -j"$JOBS" LDFLAGS=-no-undefined > build.log 2>&1 || { grep -m5 -B2 -A5 -i "error" build.log; exit 1; }
   make install > install.log 2>&1 || { tail -n 30 install.log; exit 1; })
}

# ---- Qt 6 base: Core, Gui, Widgets, Network, PrintSupport, Test -------------
build_qt6_base() {
  local src="$1" build="$2" prefix="$3"
  # our fixes on top of Debian's patches (scripts/windows/patches/qtbase-*.patch),
  # applied to a copy, so that the unpacked source stays Debian's
  local pf
  cp -a "$src" "$build/quelle"
  for pf in "$ROOT"/scripts/windows/patches/qtbase-*.patch; do
    patch -d "$build/quelle" -p1 -s -f < "$pf"
  done
  mkdir -p "$build/bau"
  cmake_cross "$build/quelle" "$build/bau" "$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_windeployqt=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_fontconfig=OFF -DFEATURE_freetype=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_printsupport=ON -DFEATURE_testlib=ON -DFEATURE_network=ON -DFEATURE_widgets=ON \
    -DINPUT_openssl=runtime -DOPENSSL_ROOT_DIR="${PREFIX[openssl]}" \
    -DCMAKE_PREFIX_PATH="${PREFIX[openssl]}"
}

T_ALL=$(date +%s)
run_step openssl build_openssl
run_step qt6-base build_qt6_base "${PREFIX[openssl]}$(cat "$ROOT"/scripts/windows/patches/qtbase-*.patch | sha256sum)"
run_step sqlite3 build_sqlite3
run_step sqlitecpp build_sqlitecpp "${PREFIX[sqlite3]}"
run_step qrencode build_qrencode
run_step googletest build_googletest
run_step libxcrypt build_libxcrypt

if [ "$ONLY" != "  " ]; then exit 0; fi
{
  echo "# Geschrieben von scripts/windows/build-deps.sh"
  for p in "${SOURCES[@]}"; do echo "VELMORA_WIN_PREFIX_${p//[-0-9]/}=${PREFIX[$p]}"; done
  printf 'VELMORA_WIN_PREFIXES="%s' "${PREFIX[qt6-base]}"
  for p in openssl sqlite3 sqlitecpp qrencode googletest libxcrypt; do printf ';%s' "${PREFIX[$p]}"; done
  printf '"\n'
} > "$CACHE/deps.env"
elapsed "build-deps gesamt" $(( $(date +%s) - T_ALL ))
echo "Abhängigkeiten bereit: $CACHE/deps.env"
}
main "$@"
