#!/usr/bin/env bash
# Runs a command with settings and cache folders of its own, so that no test
# reads or writes the user's: makes a temporary folder, points
# XDG_CONFIG_HOME and XDG_CACHE_HOME into it, runs the command, removes the
# folder and exits with the command's status.
# Usage: with_own_settings.sh command [args...]
set -uo pipefail

own="$(mktemp -d)" || exit 1
trap 'rm -rf "$own"' EXIT
mkdir "$own/config" "$own/cache"
export XDG_CONFIG_HOME="$own/config" XDG_CACHE_HOME="$own/cache"
"$@"
