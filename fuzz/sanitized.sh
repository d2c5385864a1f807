#!/usr/bin/env bash
# Runs a Python command against a sanitizer build of the extension. CPython itself is not
# instrumented, so the sanitizer runtime must be loaded first (LD_PRELOAD): GCC's libasan,
# or the one VARO_SANITIZER_RUNTIME names (atheris's ASan with libFuzzer, for clang
# builds). The interpreter's small-object allocator is replaced by malloc so ASan sees the
# bounds of every object. VARO_ASAN_EXTRA adds ASan options to the defaults.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runtime=${VARO_SANITIZER_RUNTIME:-$(${CXX:-g++} -print-file-name=libasan.so)}
# The C++ runtime comes along: ASan wraps __cxa_throw when it starts, which fails (every
# throw then aborts) when libstdc++ only arrives later with the extension.
libstdcxx=$(g++ -print-file-name=libstdc++.so)
export LD_PRELOAD="$runtime:$libstdcxx${LD_PRELOAD:+:$LD_PRELOAD}"
export PYTHONMALLOC=malloc
# The suite keeps the runtime away from the programs it starts that are not built for it.
export VARO_SANITIZED=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1:detect_stack_use_after_return=1${VARO_ASAN_EXTRA:+:$VARO_ASAN_EXTRA}"
export LSAN_OPTIONS="suppressions=$here/lsan-python.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$@"
