#!/usr/bin/env bash
# The program that scripts/run.sh builds, checked without building all of it: its tree (the
# "release" preset) is not the test build's; its configuration turns the test switches off
# even over a tree whose cache once had them on; and the objects that carry the test switches
# in the test build, compiled in that configuration, name none of them.
# Usage: release_tree_test.sh SOURCE-DIR
set -euo pipefail

src=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

read -r test_tree release_tree < <(python3 - "$src/CMakePresets.json" <<'EOF'
import json, sys
presets = {p["name"]: p for p in json.load(open(sys.argv[1]))["configurePresets"]}
print(presets["test"]["binaryDir"], presets["release"]["binaryDir"])
EOF
)
[[ $test_tree != "$release_tree" ]] || fail "the run and test commands share the tree $test_tree"

# A tree that a test configuration had, then the run command's configuration over it.
cmake -S "$src" -B "$tree" -G Ninja -DQUARROW_SANITIZE=ON -DQUARROW_TEST_HOOKS=ON >/dev/null
(cd "$src" && cmake --preset release -B "$tree" >/dev/null)

for want in QUARROW_TEST_HOOKS:BOOL=OFF QUARROW_SANITIZE:BOOL=OFF CMAKE_BUILD_TYPE:STRING=Release; do
  grep -qx "$want" "$tree/CMakeCache.txt" ||
    fail "the release configuration does not say $want: $(grep "^${want%%:*}:" "$tree/CMakeCache.txt")"
done
if grep -q -- -DQUARROW_TEST_HOOKS "$tree/compile_commands.json"; then
  fail "a unit of the release tree is compiled with the test switches"
fi

# The program's units that hold test switches (outside the test binaries), as object files.
mapfile -t objects < <(python3 - "$tree/compile_commands.json" "$(realpath "$src")/src/" <<'EOF'
import json, re, sys
for unit in json.load(open(sys.argv[1])):
    path = unit["file"]
    if path.endswith("_test.cpp") or not path.startswith(sys.argv[2]):
        continue
    text = open(path, encoding="utf-8").read()
    if "QUARROW_TEST_HOOKS" in text or '"shell/test_hooks.h"' in text:
        print(re.search(r" -o (\S+)", unit["command"]).group(1))
EOF
)
((${#objects[@]} >= 3)) || fail "only ${#objects[@]} units with test switches found: ${objects[*]}"
cmake --build "$tree" -j4 --target "${objects[@]}" >"$tree/build.log" 2>&1 ||
  fail "the units do not compile: $(tail -20 "$tree/build.log")"
for object in "${objects[@]}"; do
  if found=$(grep -aoE -- '--automation|QUARROW_TEST_[A-Z_]+' "$tree/$object" | sort -u); then
    fail "$object names the test switches: $found"
  fi
done
echo "PASS: release tree $release_tree; ${#objects[@]} units without test switches"
