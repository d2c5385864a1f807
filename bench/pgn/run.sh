#!/bin/sh
# Builds the benchmark corpus (the shared game collections repeated: 21,200 games) under
# bench/out/, the by-hand tool into bench/out/, and times counting and tree reading against
# pgn-extract -r on the same file (the correctness checks run in `make test`). Run from the
# repository root after building varo_core (cmake -S . -B build -DVARO_PYTHON=OFF && cmake --build build -j1).
set -e
lib=${VARO_CORE:-build/libvaro_core.a}
mkdir -p bench/out
corpus=bench/out/corpus.pgn
: > $corpus
i=0
while [ $i -lt 25 ]; do
  cat tests/data/pgn/capablanca.pgn tests/data/pgn/london1851.pgn >> $corpus
  i=$((i + 1))
done
g++ -std=c++20 -O3 -DNDEBUG -Isrc bench/pgn/pgn_tool.cpp $lib -o bench/out/pgn_tool
/usr/games/pgn-extract -s -r $corpus || true
bench/out/pgn_tool bench $corpus
