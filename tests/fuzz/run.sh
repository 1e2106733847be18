#!/bin/sh
# Builds the readers' and the local server's libFuzzer targets with clang into build-fuzz/ and, with
# a number of seconds, runs each of them that long from its seed corpus:
#   tests/fuzz/run.sh            build only
#   tests/fuzz/run.sh 300        build, then fuzz every format for 300 s
#   tests/fuzz/run.sh 300 epub   ... only the EPUB target
#   tests/fuzz/run.sh 300 devserver  ... only the server's requests
# Needs clang with libFuzzer (Debian: clang, libclang-rt-14-dev). Not part
# of CI; findings land in build-fuzz/findings/<format>/.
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

cmake -S tests/fuzz -B "$OUT" -G Ninja -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$OUT" -j"${FUZZ_JOBS:-4}"
"$OUT/make_seeds" "$OUT/seeds"

seconds="${1:-}"
[ -n "$seconds" ] || exit 0
formats="${2:-cfb doc docx epub fb2 html txt devserver}"
for format in $formats; do
    corpus="$OUT/corpus/$format"
    findings="$OUT/findings/$format"
    mkdir -p "$corpus" "$findings"
    echo "== $format: ${seconds}s"
    "$OUT/fuzz_$format" "$corpus" "$OUT/seeds/$format" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=262144 \
        -artifact_prefix="$findings/" -print_final_stats=1 2>&1 | tail -n 25
done
