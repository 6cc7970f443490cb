#!/usr/bin/env bash
# The tree's lint, as `make lint` and CI run it: clang-format over the C++ (the repository's
# .clang-format), clang-tidy over the native build's compile database (the repository's
# .clang-tidy, when there is one), shellcheck over every shell script, flake8 over every
# Python file. Each runs over what git tracks; all run, and the status says whether any failed.
#
#   lint.sh [BUILD_DIR]      (default build-lint: configured here, not built)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
build=$(realpath -m "${1:-build-lint}")
jobs=${JOBS:-2}
failed=()

step() { echo "== $*"; }

# Shell scripts: by name, or a shell on the first line (sourced files say "shellcheck shell=").
shell_files() {
    local f
    git ls-files | while read -r f; do
        [ -f "$f" ] || continue
        case "$f" in
        *.sh) echo "$f" ;;
        *.*) ;;
        *) head -n 1 "$f" | grep -qE '^#!.*\b(ba)?sh\b' && echo "$f" ;;
        esac
    done
}

step "clang-format"
mapfile -t cxx < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc')
clang-format --dry-run -Werror "${cxx[@]}" || failed+=(clang-format)

step "shellcheck"
mapfile -t shells < <(shell_files)
shellcheck -x "${shells[@]}" || failed+=(shellcheck)

step "flake8"
mapfile -t pythons < <(git ls-files '*.py')
flake8 "${pythons[@]}" || failed+=(flake8)

step "clang-tidy"
if [ ! -f .clang-tidy ]; then
    echo "no .clang-tidy: skipped"
else
    # The native build with its tests, configured for its compile database only.
    mkdir -p "$build"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
        -DVORTANE_TARGET_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log"; failed+=(clang-tidy); }
    if [ -f "$build/compile_commands.json" ]; then
        # The tracked sources the build compiles (not the generated ones).
        mapfile -t units < <(python3 - "$build/compile_commands.json" "$root" <<'PY'
import json
import os
import subprocess
import sys

tracked = set(subprocess.run(["git", "ls-files"], capture_output=True, text=True,
                             check=True).stdout.split())
root = sys.argv[2]
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel in tracked and path not in seen:
        seen.add(path)
        print(path)
PY
        )
        if command -v run-clang-tidy >/dev/null; then
            regex="^($(printf '%s\n' "${units[@]}" | sed 's/[.+]/\\&/g' | paste -sd'|'))\$"
            run-clang-tidy -p "$build" -j "$jobs" -quiet "$regex" >"$build/clang-tidy.log" 2>&1
            status=$?
        else
            status=0
            printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet \
                >"$build/clang-tidy.log" 2>&1 || status=$?
        fi
        # run-clang-tidy colours its output even into a file.
        sed -i 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log"
        # A finding fails the lint whether or not .clang-tidy makes it an error.
        if [ "$status" != 0 ] || grep -qE ': (warning|error): ' "$build/clang-tidy.log"; then
            grep -E ': (warning|error): ' -A2 "$build/clang-tidy.log"
            echo "clang-tidy: status $status (the whole output: $build/clang-tidy.log)"
            failed+=(clang-tidy)
        fi
    fi
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "lint: ${failed[*]} failed"
    exit 1
fi
echo "lint: clean"
