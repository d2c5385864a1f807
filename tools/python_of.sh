#!/usr/bin/env bash
# The interpreter of a Python version (3.12): pyenv's newest of that version where pyenv
# is installed, else pythonX.Y on PATH. A missing one fails with a message.
set -euo pipefail
if command -v pyenv >/dev/null 2>&1 && release=$(pyenv latest "$1" 2>/dev/null); then
  echo "$(pyenv prefix "$release")/bin/python$1"
elif command -v "python$1" >/dev/null 2>&1; then
  command -v "python$1"
else
  echo "no Python $1 found" >&2
  exit 1
fi
