#!/usr/bin/env bash
# Makes the Debian packages of a build configured for /usr, into OUTDIR:
#   kadrello-cli    the command-line tool, its manual page, completion and
#                   the operators' documentation with the job examples; no
#                   Qt, for headless nodes
#   kadrello        the window and its data (desktop entry, icons, manual
#                   page, and whatever else installs without naming its
#                   component); depends on kadrello-cli; only when the build
#                   has the window
#   libtavolix0     the engine library
#   libtavolix-dev  what builds against it
# and a -dbgsym package for each of those that carry code.
# Usage: make-debs.sh BUILDDIR OUTDIR
# KADRELLO_PACKAGE_MAINTAINER="Name <address>" in the environment overrides
# the build's setting for one run.
#
# Each package is the install component of the same name (cmake --install
# --component), laid out as debhelper lays out debian/<package>, so that
# dpkg-shlibdeps finds libtavolix in the package being made and takes its
# dependency from the symbols file beside it. Programs and library are
# stripped; their debugging information goes to the -dbgsym packages, found
# by build ID under /usr/lib/debug/.build-id.
set -euo pipefail
umask 022

[ $# -eq 2 ] || { echo "usage: $0 BUILDDIR OUTDIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
settings=$build/debian/settings.sh
[ -f "$settings" ] || { echo "$0: $build is not a configured Kadrello build" >&2; exit 2; }
# shellcheck source=/dev/null
. "$settings"
here=$source_dir/data/debian
maintainer=${KADRELLO_PACKAGE_MAINTAINER:-$maintainer}

if [ "$prefix" != /usr ]; then
    echo "$0: the build is configured for $prefix; packages need -DCMAKE_INSTALL_PREFIX=/usr" >&2
    exit 2
fi
# A package's files belong to the package manager: a window that replaced
# them itself would be undone by the next upgrade and would defeat dpkg's
# own checks.
if [ "${self_update:-0}" = 1 ]; then
    echo "$0: the window of $build updates itself; packages need -DKADRELLO_SELF_UPDATE=OFF" >&2
    exit 2
fi
if [ -z "$maintainer" ]; then
    echo "$0: no maintainer: configure with -DKADRELLO_PACKAGE_MAINTAINER='Name <address>'" \
         "(or set DEBFULLNAME and DEBEMAIL, or a git user.name and user.email)" >&2
    exit 2
fi
# The changelog's newest entry names the version being packed; its
# signature is the maintainer's.
changelog=$(< "$here/changelog.in")
changelog=${changelog//@KADRELLO_PACKAGE_MAINTAINER@/"$maintainer"}
changelog_version=$(sed -n '1s/^kadrello (\([^)]*\)).*/\1/p' <<< "$changelog")
if [ "$changelog_version" != "$version" ]; then
    echo "$0: data/debian/changelog.in starts with $changelog_version, the project is" \
         "$version: add an entry for $version" >&2
    exit 2
fi
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

work=$(mktemp -d "$build/debian/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir debian
: > debian/control  # dpkg-shlibdeps insists on one; it reads nothing from it here

# The packages that carry programs or the library, and so a -dbgsym package.
code_packages=(libtavolix0 kadrello-cli)
[ "${window_built:-1}" = 1 ] && code_packages+=(kadrello)
packages=(libtavolix0 libtavolix-dev kadrello-cli)
[ "${window_built:-1}" = 1 ] && packages+=(kadrello)
for p in "${packages[@]}"; do
    root=debian/$p
    DESTDIR=$work/$root "$cmake" --install "$build" --component "$p" > /dev/null
    install -d "$root/usr/share/doc/$p" "$root/DEBIAN"
    install -m 644 "$here/copyright" "$root/usr/share/doc/$p/copyright"
    gzip -9n <<< "$changelog" > "$root/usr/share/doc/$p/changelog.gz"
done
# The operators' documentation is read with zless, as Debian keeps it; the
# job examples beside it stay as they are, ready to copy and run.
find debian/kadrello-cli/usr/share/doc -name '*.md' -exec gzip -9n {} +

# Moves the debugging information of ELF file $2 of package $1 to $1-dbgsym
# and strips the file as dh_strip does.
build_ids=()
strip_file() {
    local package=$1 file=$2 id
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
    [ -n "$id" ] || { echo "$0: $file has no build ID" >&2; exit 1; }
    local debug=debian/$package-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    install -d "$(dirname "$debug")"
    objcopy --only-keep-debug --compress-debug-sections "$file" "$debug"
    chmod 644 "$debug"
    if [[ $file == *.so* ]]; then
        strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    else
        strip --remove-section=.comment --remove-section=.note "$file"
    fi
    objcopy --add-gnu-debuglink="$debug" "$file"
    build_ids+=("$package:$id")
}
strip_file libtavolix0 "debian/libtavolix0/usr/lib/$multiarch/libtavolix.so.$version"
for p in "${code_packages[@]}"; do
    [ "$p" = libtavolix0 ] && continue
    for program in "debian/$p"/usr/bin/*; do strip_file "$p" "$program"; done
done

# The library's symbols and shlibs files, and ldconfig through dpkg's trigger.
lib=debian/libtavolix0
install -m 644 "$here/libtavolix0.symbols" "$lib/DEBIAN/symbols"
echo "libtavolix 0 libtavolix0 (>= $version)" > "$lib/DEBIAN/shlibs"
echo "activate-noawait ldconfig" > "$lib/DEBIAN/triggers"
chmod 644 "$lib/DEBIAN/shlibs" "$lib/DEBIAN/triggers"

# shlibs:Depends of the ELF files of package $1.
shlib_depends() {
    local files=()
    mapfile -t files < <(find "debian/$1" -path "debian/$1/DEBIAN" -prune -o -type f \
                                -exec sh -c 'head -c4 "$1" | grep -q ELF' sh {} \; -print)
    dpkg-shlibdeps -O -S"$work/debian/libtavolix0" "${files[@]}" 2> shlibdeps.err \
        | sed -n 's/^shlibs:Depends=//p' || { cat shlibdeps.err >&2; exit 1; }
}

# The control file of package $1, with the fields given on standard input.
write_control() {
    local package=$1 root=debian/$1
    local size
    size=$(du -k -s --apparent-size --exclude=DEBIAN "$root" | cut -f1)
    {
        echo "Package: $package"
        echo "Source: kadrello"
        echo "Version: $version"
        echo "Architecture: $arch"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $size"
        cat
    } > "$root/DEBIAN/control"
    (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z \
        | xargs -0r md5sum) > "$root/DEBIAN/md5sums"
    chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
}

library_depends=$(shlib_depends libtavolix0)
cli_depends=$(shlib_depends kadrello-cli)
[ "${window_built:-1}" = 1 ] && window_depends=$(shlib_depends kadrello)

write_control libtavolix0 <<EOF
Section: libs
Priority: optional
Multi-Arch: same
Depends: $library_depends
Description: contact sheets of video files (engine library)
 Kadrello turns video files into contact sheets: frames spread over the
 running time, black and flat frames skipped, laid out in a grid on one
 JPEG with each frame's time in a corner.
 .
 This package holds libtavolix, the engine that makes the sheets, with its
 one C function, tavolix.
EOF

write_control libtavolix-dev <<EOF
Section: libdevel
Priority: optional
Multi-Arch: same
Depends: libtavolix0 (= $version)
Description: contact sheets of video files (engine development files)
 Kadrello turns video files into contact sheets: frames spread over the
 running time, black and flat frames skipped, laid out in a grid on one
 JPEG with each frame's time in a corner.
 .
 This package holds what a program needs to call the engine: the header
 tavolix.h, the link to the library and the pkg-config file (tavolix).
EOF

# fonts-nanum: the Korean texts of the information band, which both
# programs draw. libmediainfo0v5: the band's report; the programs load it
# when they first read one (dlopen), so dpkg-shlibdeps does not see it.
write_control kadrello-cli <<EOF
Section: video
Priority: optional
Depends: $cli_depends, libmediainfo0v5, fonts-nanum
Description: contact sheets of video files (command-line tool)
 Kadrello turns video files into contact sheets: for each video it grabs
 frames spread over the running time, skips black, faded and flat frames,
 lays them out in a grid on one JPEG with each frame's time in a corner,
 and adds a band of media information under the grid.
 .
 This package holds the command-line batch tool (kadrello-cli), with its
 manual page, shell completion, and the documentation and job examples for
 running it over a large library on many machines (Slurm, GNU parallel,
 Kubernetes). It needs no display and no Qt.
EOF

if [ "${window_built:-1}" = 1 ]; then
    write_control kadrello <<EOF
Section: video
Priority: optional
Depends: $window_depends, kadrello-cli (= $version), libmediainfo0v5, fonts-nanum, qt6-translations-l10n
Recommends: xdg-utils
Description: contact sheets of video files
 Kadrello turns video files into contact sheets: for each video it grabs
 frames spread over the running time, skips black, faded and flat frames,
 lays them out in a grid on one JPEG with each frame's time in a corner,
 and adds a band of media information under the grid.
 .
 This package holds the window (Kadrello), with its desktop entry, icons
 and manual page; the command-line batch tool comes with it, from the
 kadrello-cli package.
EOF
fi

for p in "${code_packages[@]}"; do
    ids=""
    for entry in "${build_ids[@]}"; do
        [ "${entry%%:*}" = "$p" ] && ids+="${ids:+ }${entry#*:}"
    done
    install -d "debian/$p-dbgsym/usr/share/doc"
    ln -s "$p" "debian/$p-dbgsym/usr/share/doc/$p-dbgsym"
    install -d "debian/$p-dbgsym/DEBIAN"
    write_control "$p-dbgsym" <<EOF
Section: debug
Priority: optional
Depends: $p (= $version)
Auto-Built-Package: debug-symbols
Build-Ids: $ids
Description: debug symbols for $p
EOF
done

for p in "${packages[@]}" "${code_packages[@]/%/-dbgsym}"; do
    dpkg-deb --root-owner-group -Zxz --build "debian/$p" "$out/${p}_${version}_${arch}.deb" \
        > /dev/null
    echo "$out/${p}_${version}_${arch}.deb"
done
