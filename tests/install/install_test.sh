#!/usr/bin/env bash
# Installs the built program into a temporary prefix and packages it as a .deb,
# then checks what a desktop and a package manager would see: valid metadata,
# exactly the expected files, icons of the sizes their folders claim, control
# fields with computed dependencies, binaries that start, manual pages that
# man renders without a warning, and the shell completion.
#
#   install_test.sh SOURCE_DIR BUILD_DIR VERSION BINDIR DATADIR MANDIR
set -uo pipefail

source_dir="$1" build_dir="$2" version="$3" bindir="$4" datadir="$5" mandir="$6"
app_id=org.example.Keytalk
maintainer="The Keytalk authors <keytalk@example.org>"
icon_sizes=(24 32 48 64 128 256)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}
section() { printf '\n-- %s\n' "$*"; }

expected_files() {
    printf '%s\n' "$bindir/keytalk" "$bindir/keytalk-cli" \
        "$mandir/man1/keytalk.1.gz" "$mandir/man1/keytalk-cli.1.gz" \
        "$datadir/bash-completion/completions/keytalk-cli" \
        "$datadir/applications/$app_id.desktop" \
        "$datadir/metainfo/$app_id.metainfo.xml" \
        "$datadir/doc/keytalk/copyright"
    local size
    for size in "${icon_sizes[@]}"; do
        printf '%s\n' "$datadir/icons/hicolor/${size}x${size}/apps/$app_id.png"
    done
}

# Compares the regular files and symbolic links under $1 with the list on stdin.
# Feed it by redirection, not a pipe, so that its failures are counted in this shell.
check_tree() {
    local root="$1" what="$2"
    if ! diff -u <(sort) <(cd "$root" && find . \( -type f -o -type l \) -printf '%P\n' | sort) >"$work/diff"; then
        fail "$what does not hold exactly the expected files (- expected, + found):"
        cat "$work/diff" >&2
    fi
}

check_metadata() {
    local root="$1" where="$2"
    desktop-file-validate "$root/$datadir/applications/$app_id.desktop" ||
        fail "desktop-file-validate rejects the desktop entry $where"
    appstreamcli validate --no-net "$root/$datadir/metainfo/$app_id.metainfo.xml" ||
        fail "appstreamcli rejects the metadata $where"
}

check_icons() {
    local root="$1" where="$2" size icon
    for size in "${icon_sizes[@]}"; do
        icon="$root/$datadir/icons/hicolor/${size}x${size}/apps/$app_id.png"
        [[ -f "$icon" ]] || continue # check_tree has reported it
        file -b "$icon" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
            fail "$where: $icon is not a $size x $size RGBA PNG: $(file -b "$icon")"
    done
    python3 "$source_dir/scripts/make-hicolor-icons.py" --source "$source_dir/app/icons/keytalk.png" \
        --check "$root/$datadir/icons/hicolor" ||
        fail "$where: the icons are not the window icon scaled and centred"
}

# The desktop entry, the metadata and the icons must agree on the names they use.
check_names_agree() {
    local root="$1" desktop="$1/$datadir/applications/$app_id.desktop"
    grep -qx "Exec=keytalk" "$desktop" || fail "the desktop entry does not run keytalk"
    grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not $app_id"
    grep -q "<id>$app_id</id>" "$root/$datadir/metainfo/$app_id.metainfo.xml" ||
        fail "the metadata's id is not $app_id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
        "$root/$datadir/metainfo/$app_id.metainfo.xml" ||
        fail "the metadata does not launch $app_id.desktop"
    grep -q "<release version=\"$version\"" "$root/$datadir/metainfo/$app_id.metainfo.xml" ||
        fail "the metadata has no release $version"
}

# The binary must find its libraries and keep running; it only ends on Quit.
check_starts() {
    local binary="$1" where="$2"
    if ldd "$binary" | grep -q 'not found'; then
        fail "$where: keytalk misses libraries:"
        ldd "$binary" | grep 'not found' >&2
        return
    fi
    QT_QPA_PLATFORM=offscreen "$binary" >"$work/run.log" 2>&1 &
    local pid=$!
    sleep 2
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    else
        wait "$pid"
        fail "$where: keytalk ended within two seconds of starting (status $?):"
        cat "$work/run.log" >&2
    fi
}

# The shell program needs no display: it runs with none and tells its version.
check_cli_runs() {
    local binary="$1" where="$2" said
    said="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --version 2>&1)" ||
        fail "$where: keytalk-cli --version failed: $said"
    [[ "$said" == "keytalk-cli $version" ]] || fail "$where: keytalk-cli --version said '$said'"
    said="$(echo sos | env -u DISPLAY "$binary" to-morse | env -u DISPLAY "$binary" to-text 2>&1)"
    [[ "$said" == "SOS" ]] || fail "$where: echo sos | keytalk-cli to-morse | keytalk-cli to-text gave '$said'"
}

# Each page is gzip'd as Debian wants, and man renders it without a warning.
check_manual_pages() {
    local root="$1" where="$2" page warnings
    for page in keytalk keytalk-cli; do
        page="$root/$mandir/man1/$page.1.gz"
        [[ -f "$page" ]] || continue # check_tree has reported it
        gzip -t "$page" || fail "$where: $page is not gzip'd"
        warnings="$(zcat "$page" | groff -man -ww -z 2>&1)"
        [[ -z "$warnings" ]] || fail "$where: groff warns about $page: $warnings"
        if command -v man >/dev/null; then
            warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
            [[ -z "$warnings" ]] || fail "$where: man warns about $page: $warnings"
            LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'keytalk-cli' ||
                fail "$where: $page does not render, or names no keytalk-cli"
        fi
    done
}

# The completion offers the commands, and a command's options.
check_completion() {
    local script="$1" where="$2" offered
    bash -n "$script" || fail "$where: the bash completion is not valid bash"
    local framework=/usr/share/bash-completion/bash_completion
    [[ -f "$framework" ]] || return 0
    offered="$(bash -c '
        source "$1" && source "$2"
        offer() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
                  COMPREPLY=(); _keytalk_cli; echo "${COMPREPLY[*]}"; }
        offer keytalk-cli t; offer keytalk-cli save --f' _ "$framework" "$script")"
    [[ "$offered" == $'to-morse to-text\n--farnsworth' ]] || fail "$where: the completion offered '$offered'"
}

control_field() { dpkg-deb -f "$deb" "$1"; }

expect_field() {
    local name="$1" want="$2" got
    got="$(control_field "$name")"
    [[ "$got" == "$want" ]] || fail "control field $name is '$got', expected '$want'"
}

# Every dependency must be satisfiable by what is installed here, or the
# package would not install on the system it was built on.
check_depends_installed() {
    local depends="$1" clause alternative name relation wanted have satisfied
    IFS=',' read -ra clauses <<<"$depends"
    for clause in "${clauses[@]}"; do
        satisfied=0
        IFS='|' read -ra alternatives <<<"$clause"
        for alternative in "${alternatives[@]}"; do
            read -r name relation wanted <<<"$(tr -d '()' <<<"$alternative")"
            name="${name%%:*}"
            have="$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null)" || continue
            [[ -n "$have" ]] || continue
            if [[ -z "$relation" ]] || dpkg --compare-versions "$have" "$relation" "$wanted"; then
                satisfied=1
                break
            fi
        done
        ((satisfied)) || fail "dependency '${clause# }' is not satisfied by the installed packages"
    done
}

section "Metadata in the source tree"
desktop-file-validate "$source_dir/app/$app_id.desktop" || fail "desktop-file-validate rejects app/$app_id.desktop"
appstreamcli validate --no-net "$source_dir/app/$app_id.metainfo.xml" ||
    fail "appstreamcli rejects app/$app_id.metainfo.xml"

section "cmake --install into a temporary prefix"
prefix="$work/prefix"
if ! env -u DESTDIR cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "cmake --install failed:"
    cat "$work/install.log" >&2
else
    check_tree "$prefix" "the install prefix" < <(expected_files)
    check_metadata "$prefix" "(installed)"
    check_icons "$prefix" "installed"
    check_names_agree "$prefix"
    [[ -x "$prefix/$bindir/keytalk" ]] && check_starts "$prefix/$bindir/keytalk" "installed"
    [[ -x "$prefix/$bindir/keytalk-cli" ]] && check_cli_runs "$prefix/$bindir/keytalk-cli" "installed"
    check_manual_pages "$prefix" "installed"
    check_completion "$prefix/$datadir/bash-completion/completions/keytalk-cli" "installed"
fi

section "cpack -G DEB"
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    fail "cpack -G DEB failed:"
    cat "$work/cpack.log" >&2
fi
debs=("$work"/package/*.deb)
if [[ ! -f "${debs[0]}" ]] || ((${#debs[@]} != 1)); then
    fail "cpack did not make exactly one .deb: ${debs[*]}"
else
    deb="${debs[0]}"
    arch="$(dpkg --print-architecture)"
    [[ "$(basename "$deb")" == "keytalk_${version}_${arch}.deb" ]] ||
        fail "the package file is $(basename "$deb"), expected keytalk_${version}_${arch}.deb"
    dpkg-deb --info "$deb"

    section "Control fields"
    expect_field Package keytalk
    expect_field Version "$version"
    expect_field Architecture "$arch"
    expect_field Maintainer "$maintainer"
    expect_field Section utils
    expect_field Homepage "https://keytalk.example.org/"
    expect_field Recommends "fonts-liberation2 | fonts-urw-base35"
    [[ "$(control_field Description)" == *Morse* ]] || fail "the Description does not say what the package is"
    depends="$(control_field Depends)"
    echo "Depends: $depends"
    depended=" $(sed -E 's/ *\([^)]*\)//g; s/ *[,|] */ /g' <<<"$depends") "
    for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6multimedia6 libsndfile1; do
        [[ "$depended" == *" $library "* ]] || fail "Depends does not name $library"
    done
    grep -Eq 'libqt6widgets6 \(>= [0-9]' <<<"$depends" ||
        fail "Depends gives libqt6widgets6 no minimum version, so shlibdeps did not compute it"
    check_depends_installed "$depends"
    # dpkg's own verdict on installing it here, without changing the system.
    dpkg --no-act --install "$deb" >"$work/dpkg.log" 2>&1 || {
        fail "dpkg would not install the package:"
        cat "$work/dpkg.log" >&2
    }

    section "The .deb's contents"
    if dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit bad }'; then :; else
        fail "the package holds files not owned by root:"
        dpkg-deb -c "$deb" >&2
    fi
    root="$work/unpacked"
    if dpkg-deb -x "$deb" "$root"; then
        check_tree "$root" "the unpacked .deb" < <(expected_files | sed 's|^|usr/|')
        check_metadata "$root/usr" "(packaged)"
        check_icons "$root/usr" "packaged"
        [[ -x "$root/usr/$bindir/keytalk" ]] && check_starts "$root/usr/$bindir/keytalk" "packaged"
        [[ -x "$root/usr/$bindir/keytalk-cli" ]] && check_cli_runs "$root/usr/$bindir/keytalk-cli" "packaged"
        check_manual_pages "$root/usr" "packaged"
        check_completion "$root/usr/$datadir/bash-completion/completions/keytalk-cli" "packaged"
        cmp -s "$root/usr/$datadir/doc/keytalk/copyright" "$source_dir/LICENSE" ||
            fail "the package's copyright file is not the licence"
        for program in keytalk keytalk-cli; do
            file -b "$root/usr/$bindir/$program" | grep -q ', stripped' ||
                fail "the packaged $program still carries its symbols"
        done
    else
        fail "dpkg-deb -x could not unpack $deb"
    fi
fi

if ((failures)); then
    printf '\n%d check(s) failed\n' "$failures" >&2
    exit 1
fi
printf '\nThe install and the package are as expected.\n'
