#!/bin/bash
# Checks that every C++ file of src/, tests/ and bench/ is as clang-format
# writes it by the project's .clang-format; prints the difference of each
# file that is not and fails. Run as the test orvi_format; `--fix` formats
# the files in place instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "check-format: $formatter not found (tools/install.sh installs it)" >&2
  exit 1
fi

mapfile -d '' files < <(find src tests bench \( -name '*.cpp' -o -name '*.h' \) -type f -print0 | sort -z)
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$(nproc)" "$formatter" -i --style=file
  exit 0
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# A copy of the files, formatted in place, beside the originals.
cp .clang-format "$out/"
printf '%s\0' "${files[@]}" | xargs -0 cp --parents -t "$out"
(cd "$out" && printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$(nproc)" "$formatter" -i --style=file)
status=0
for f in "${files[@]}"; do
  if ! cmp -s "$f" "$out/$f"; then
    diff -u --label "$f" --label "$f (formatted)" "$f" "$out/$f" || true
    status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "check-format: files above differ from .clang-format; tools/check-format.sh --fix formats them" >&2
fi
exit $status
