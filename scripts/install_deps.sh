#!/usr/bin/env bash
# Installs the Debian packages the build needs and fetches the luabind source
# into the build tree. Quiet and quick when everything is already present.
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
deps_dir="${DEPS_DIR:-$root_dir/build/deps}"

packages=(
    g++ make cmake ninja-build pkg-config dpkg-dev clang-format
    liblua5.1-0-dev libboost-dev libboost-thread-dev libboost-stacktrace-dev
    zlib1g-dev libdeflate-dev libpng-dev libjpeg-dev libtinyxml-dev libsquish-dev
    libogg-dev libvorbis-dev libtheora-dev libbullet-dev libsdl2-dev libx11-dev
    libepoxy-dev libegl-dev libgl1-mesa-dri libegl-mesa0
    libgtest-dev libgmock-dev libbenchmark-dev
    libfreetype-dev fonts-dejavu-core
)
# Callers may ask for more packages (make fuzz: clang and its runtime).
packages+=("$@")

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "install_deps: need root or sudo to run: $*" >&2
        return 1
    fi
}

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "install_deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# luabind: Debian's binary links Lua 5.2, which cannot share a process with
# Lua 5.1, so the source package is built against 5.1 by CMake.
luabind_dir="$deps_dir/luabind"
if [ -f "$luabind_dir/.ready" ]; then
    exit 0
fi

echo "install_deps: fetching the luabind source package"
apt_dir="$deps_dir/apt"
rm -rf "$apt_dir" "$luabind_dir"
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"

# A deb-src list made from the machine's own binary sources.
: > "$apt_dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f" >> "$apt_dir/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" > "$apt_dir/parts/$(basename "$f")"
done

apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
)
apt-get "${apt_opts[@]}" update -qq
(cd "$apt_dir/src" && apt-get "${apt_opts[@]}" source --download-only -qq luabind >/dev/null)
dsc=$(ls "$apt_dir/src"/luabind_*.dsc | head -n 1)
if ! dpkg-source --no-check -x "$dsc" "$luabind_dir" >"$apt_dir/unpack.log" 2>&1; then
    cat "$apt_dir/unpack.log" >&2
    exit 1
fi
if [ ! -f "$luabind_dir/luabind/luabind.hpp" ]; then
    echo "install_deps: unpacked luabind source is incomplete" >&2
    exit 1
fi
touch "$luabind_dir/.ready"
rm -rf "$apt_dir"
