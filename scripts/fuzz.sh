#!/bin/sh
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (every library instrumented) in build-fuzz and runs each, one after another, for
# FUZZ_SECONDS (default 300) from its corpus in fuzz/<target>/corpus:
#   link     arbitrary bytes from the dispatch server through the whole link
#   readers  the update description, ridewatch.conf and ridewatch.ini through their readers
#   rules    a few members' rules and a staff list under any reports, clocks, stores and limits
# FUZZ_TARGETS (default "link readers rules") picks targets. New inputs go to
# build-fuzz/corpus-<target>, crashes to build-fuzz/crashes-<target>. FUZZ_MINIMISE=1 then
# merges the corpus and the new inputs into a fresh minimal set that replaces
# fuzz/<target>/corpus.
set -eu
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${FUZZ_SECONDS:-300}"
TARGETS="${FUZZ_TARGETS:-link readers rules}"
SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIDEWATCH_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$SANITIZE" >/dev/null
for target in $TARGETS; do
    nice cmake --build build-fuzz -j2 --target "fuzz_$target"
done

# Runs fuzz_$1 with the remaining arguments and its own options.
run() {
    target=$1
    shift
    case $target in
        # Each malformed setting is reported on stderr; the fuzzer's own output stays.
        readers) options="-max_len=4096 -close_fd_mask=2" ;;
        *) options="-max_len=4096" ;;
    esac
    suppressions=""
    [ -f "fuzz/$target/lsan.supp" ] && suppressions="suppressions=$(pwd)/fuzz/$target/lsan.supp"
    # shellcheck disable=SC2086
    QT_QPA_PLATFORM=offscreen UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="$suppressions" \
        build-fuzz/fuzz/"fuzz_$target" $options -timeout=10 "$@"
}

# The readers target writes its files for every input: a memory-backed scratch folder when
# there is one, removed at the end.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
SCRATCH=$(mktemp -d "$base/ridewatch-fuzz.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
trap 'exit 1' INT TERM
export TMPDIR="$SCRATCH"

status=0
for target in $TARGETS; do
    echo "== fuzz_$target for $SECONDS_TO_RUN s"
    mkdir -p "build-fuzz/corpus-$target" "build-fuzz/crashes-$target"
    run "$target" -max_total_time="$SECONDS_TO_RUN" -artifact_prefix="build-fuzz/crashes-$target/" \
        -print_final_stats=1 "build-fuzz/corpus-$target" "fuzz/$target/corpus" || { status=1; continue; }
    if [ "${FUZZ_MINIMISE:-0}" = 1 ]; then
        fresh="build-fuzz/minimised-$target"
        rm -rf "$fresh" && mkdir -p "$fresh"
        run "$target" -merge=1 "$fresh" "fuzz/$target/corpus" "build-fuzz/corpus-$target"
        rm -rf "fuzz/$target/corpus" && mv "$fresh" "fuzz/$target/corpus"
        echo "fuzz/$target/corpus: $(ls "fuzz/$target/corpus" | wc -l) inputs"
    fi
done
exit $status
