#!/usr/bin/env bash
# Fails unless a plug-in binary exports exactly the given symbols (its format's entry points).
set -euo pipefail
binary=$1; shift
actual=$(nm -D --defined-only "$binary" | awk '{print $3}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported by $binary:"; echo "$actual"; echo "expected:"; echo "$expected"
    exit 1
fi
echo "$binary exports only: $*"
