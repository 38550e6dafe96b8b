#!/bin/sh
# Builds the URL parser's libFuzzer target with clang and runs it for the given number of seconds
# (default 60). The corpus grows in build/fuzz-corpus/url, which is not committed.
#   fuzz/run-url-fuzzer.sh 600
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/fuzz"
corpus="$root/build/fuzz-corpus/url"
mkdir -p "$out" "$corpus"

clang++ -std=c++2b -O1 -g -Wall -Wextra -Wpedantic -Werror \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" "$root"/src/url/*.cpp "$root/fuzz/url_fuzzer.cpp" \
  -licuuc -o "$out/url_fuzzer"

if [ -z "$(ls -A "$corpus")" ]; then
  i=0
  for seed in \
    'https://beta.quorbit.io/admin/leads/7?tab=notes#x' \
    'https://user:pass@EXAMPLE.com:8080/a/../b/./c?q=1#f' \
    'http://0x7f.1/' \
    'http://[::ffff:1.2.3.4]:80/' \
    'file:///C:/dir/../file.txt' \
    'blob:https://beta.quorbit.io/uuid' \
    'non-special://h/p?q#f' \
    'about:blank#x' \
    'https://faß.example/' \
    '../relative/path?x'; do
    printf '%s' "$seed" >"$corpus/seed-$i"
    i=$((i + 1))
  done
fi

exec "$out/url_fuzzer" -max_total_time="$seconds" -dict="$root/fuzz/url.dict" \
  -print_final_stats=1 -artifact_prefix="$out/" "$corpus"
