#!/usr/bin/env bash
# Fetches, once, the source of the oneTBB that Debian's libtbb-dev was built
# from, into build/tbb-source, and prints the folder it unpacks to. The
# sanitizer and Windows builds of oneTBB start from it.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD/build/tbb-source
version=$(dpkg-query -W -f='${source:Version}' libtbb-dev)
mkdir -p "$top/apt/lists/partial" "$top/apt/cache/archives/partial" "$top/src"
if ! ls "$top"/src/onetbb_*.orig.tar.* >/dev/null 2>&1; then
  cat > "$top/apt/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
  # A private apt state, so the system's sources and lists stay as they are.
  apt_options=(-o "Dir::Etc::SourceList=$top/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$top/apt/lists" -o "Dir::Cache=$top/apt/cache" -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update -qq >&2
  (cd "$top/src" && apt-get "${apt_options[@]}" source --download-only -qq "onetbb=$version" >&2)
fi
if ! find "$top/src" -maxdepth 1 -type d -name 'oneTBB-*' | grep -q .; then
  tar -xf "$top"/src/onetbb_*.orig.tar.* -C "$top/src"
fi
find "$top/src" -maxdepth 1 -type d -name 'oneTBB-*' | head -n 1
