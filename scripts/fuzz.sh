#!/bin/sh
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (every library instrumented) in build-fuzz, and runs the dispatch-server link target for
# FUZZ_SECONDS (default 300) from its seed corpus. New inputs go to build-fuzz/corpus-link,
# crashes to build-fuzz/crashes-link.
set -eu
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${FUZZ_SECONDS:-300}"
SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIDEWATCH_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$SANITIZE" >/dev/null
nice cmake --build build-fuzz -j2 --target fuzz_link
mkdir -p build-fuzz/corpus-link build-fuzz/crashes-link
QT_QPA_PLATFORM=offscreen UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$(pwd)/fuzz/link/lsan.supp" \
    build-fuzz/fuzz/fuzz_link -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 \
    -artifact_prefix=build-fuzz/crashes-link/ -print_final_stats=1 \
    build-fuzz/corpus-link fuzz/link/corpus
