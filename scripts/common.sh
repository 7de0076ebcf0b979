# Shared by scripts/run and scripts/test; sourced, not run.

KEYTALK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KEYTALK_JOBS="$(nproc 2>/dev/null || echo 2)"

# Installs the Debian packages of the given lists (files in scripts/) that
# are missing, through sudo when not root.
ensure_packages() {
    local wanted=() missing=() name list
    for list in "$@"; do
        while read -r name; do
            [[ -z "$name" || "$name" == \#* ]] && continue
            wanted+=("$name")
        done <"$KEYTALK_ROOT/scripts/$list"
    done
    for name in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$name")
        fi
    done
    ((${#missing[@]} == 0)) && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null; then
            echo "error: these packages are missing and sudo is not available: ${missing[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
