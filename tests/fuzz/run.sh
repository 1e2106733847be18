#!/bin/sh
# Builds the readers', the local server's and the outside files' libFuzzer targets with clang into
# build-fuzz/ and, with a number of seconds, runs each of them that long from its seed corpus and
# its regressions (tests/fuzz/regressions/<target>/, which the normal test suite replays too):
#   tests/fuzz/run.sh            build only
#   tests/fuzz/run.sh 300        build, then fuzz every target for 300 s, one after the other
#   tests/fuzz/run.sh 300 epub   ... only the EPUB target
#   tests/fuzz/run.sh 300 "update_archive df_graph"  ... only these
# Needs clang with libFuzzer (Debian: clang, libclang-rt-dev) and protoc. Findings
# land in build-fuzz/findings/<target>/.
set -eu
cd "$(dirname "$0")/../.."
CXX_FUZZ="${CXX_FUZZ:-clang++}"
OUT="${FUZZ_BUILD_DIR:-build-fuzz}"

if ! command -v "$CXX_FUZZ" >/dev/null 2>&1; then
    echo "fuzz: $CXX_FUZZ not found; nothing built" >&2
    exit 0
fi
probe="$(mktemp -d)"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cpp"
if ! "$CXX_FUZZ" -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
    rm -rf "$probe"
    echo "fuzz: $CXX_FUZZ cannot build libFuzzer targets; nothing built" >&2
    exit 0
fi
rm -rf "$probe"

# The theme target takes what its reader's file needs besides the reader
# from the main build (scripts/build), as the outside-input test links it.
main="${VELK_MAIN_BUILD:-build}"
theme_libs=""
if [ -f "$main/build.ninja" ] && cmake --build "$main" -j"${FUZZ_JOBS:-4}" --target test_outside_inputs >/dev/null; then
    main="$(cd "$main" && pwd)"
    theme_libs="$(cd "$main" && ninja -t commands tests/outside_inputs/test_outside_inputs | tail -n 1 | tr ' ' '\n' \
        | grep -E '\.(a|so)(\.[0-9.]+)?$|^-l' | grep -vE 'gtest|gmock|kestu_test_support|Qt6Test' \
        | sed "s|^\([^/-]\)|$main/\1|" | tr '\n' ';')"
else
    echo "fuzz: no main build in $main; the theme target is left out" >&2
fi
cmake -S tests/fuzz -B "$OUT" -G Ninja -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFUZZ_MAIN_BUILD="$main" -DFUZZ_MAIN_BUILD_LIBS="$theme_libs" >/dev/null
# Every target that builds is built; one that does not is named and left out.
if ! cmake --build "$OUT" -j"${FUZZ_JOBS:-4}" -- -k 0; then
    echo "fuzz: some targets did not build:" >&2
    ninja -C "$OUT" -n 2>/dev/null | sed -n 's/.*Linking CXX executable /  /p' >&2
fi
if [ -x "$OUT/make_seeds" ]; then
    "$OUT/make_seeds" "$OUT/seeds"
fi
python3 tests/fuzz/make_outside_seeds.py "$OUT/seeds"

seconds="${1:-}"
[ -n "$seconds" ] || exit 0
formats="${2:-cfb doc docx epub fb2 html txt devserver album sdp update_archive df_archive df_graph manifest signal theme}"
for format in $formats; do
    if [ ! -x "$OUT/fuzz_$format" ]; then
        echo "== $format: not built"
        continue
    fi
    corpus="$OUT/corpus/$format"
    findings="$OUT/findings/$format"
    mkdir -p "$corpus" "$findings"
    echo "== $format: ${seconds}s"
    mkdir -p "$OUT/seeds/$format"
    regressions=""
    [ -d "tests/fuzz/regressions/$format" ] && regressions="tests/fuzz/regressions/$format"
    # shellcheck disable=SC2086
    "$OUT/fuzz_$format" "$corpus" "$OUT/seeds/$format" $regressions \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=262144 \
        -artifact_prefix="$findings/" -print_final_stats=1 2>&1 | tail -n 25
done
