#!/usr/bin/env bash
# Builds ICU's common library as a position-independent static archive for the portable wheels.
#
# Debian's libicuuc.a is compiled without -fPIC, so it cannot go into a shared object. This
# takes the source of the very ICU the system has (Debian's source package, with Debian's
# patches), builds only the common library (no data, no tools) with -fPIC, and leaves
#   build/static-icu/lib/libicuuc.a  and  build/static-icu/include/unicode/*.h
# A stamp naming the source version skips all of it on later runs (about a minute on 2 cores).
#
# usage: scripts/build_static_icu.sh        (prints the install prefix on its last line)
set -euo pipefail
cd "$(dirname "$0")/.."
PREFIX=$PWD/build/static-icu
WORK=$PWD/build/static-icu-src

version=$(dpkg-query -W -f='${Version}' libicu-dev)
if [[ -f $PREFIX/.built-$version ]]; then
    echo "$PREFIX"
    exit 0
fi
rm -rf "$PREFIX" "$WORK"
mkdir -p "$WORK/apt/lists/partial" "$WORK/apt/cache/archives/partial" "$WORK/apt/sources" "$PREFIX/lib" \
    "$PREFIX/include"

# The source index is fetched into a private state directory: the system's package lists stay
# exactly as they were.
sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$WORK/apt/sources/debian.sources"
apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$WORK/apt/sources"
             -o "Dir::State::Lists=$WORK/apt/lists" -o "Dir::Cache=$WORK/apt/cache" -q)
echo "build_static_icu: fetching the source of icu $version" >&2
apt-get update "${apt_private[@]}" >/dev/null
(cd "$WORK" && apt-get source --download-only "${apt_private[@]}" "icu=$version" >/dev/null 2>&1)

(cd "$WORK" && tar xzf icu_*.orig.tar.gz && tar xJf icu_*.debian.tar.xz)
while read -r patch; do
    [[ -z $patch || $patch == \#* ]] && continue
    patch -d "$WORK/icu" -p1 -s <"$WORK/debian/patches/$patch"
done <"$WORK/debian/patches/series"

echo "build_static_icu: building the common library with -fPIC" >&2
source_dir=$WORK/icu/source
(cd "$source_dir" && CFLAGS="-O2 -fPIC" CXXFLAGS="-O2 -fPIC" ./configure --enable-static --disable-shared \
    --with-pic --disable-tools --disable-tests --disable-samples --disable-extras --disable-icuio \
    --disable-layoutex --disable-dyload --with-data-packaging=static >"$WORK/configure.log" 2>&1) ||
    { tail -n 30 "$WORK/configure.log" >&2; exit 1; }
mkdir -p "$source_dir/lib"
make -C "$source_dir/common" -j"$(nproc)" >"$WORK/make.log" 2>&1 || { tail -n 30 "$WORK/make.log" >&2; exit 1; }

cp "$source_dir/lib/libicuuc.a" "$PREFIX/lib/"
cp -r "$source_dir/common/unicode" "$PREFIX/include/"
rm -rf "$WORK"
touch "$PREFIX/.built-$version"
echo "$PREFIX"
