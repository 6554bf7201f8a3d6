#!/usr/bin/env bash
# zel_add_settings_schema as a module uses it: from the build installed into a scratch prefix,
# the module in test_module/ is configured, and
#   prepare     installs the prefix and configures the module (the other steps need it)
#   good        builds every accessor, runs them against a repository, installs the declaration
#   bad-line    a bad line of a declaration fails the build, named FILE:LINE: reason
#   clash       two keys that are one name in C++ fail the build, naming both lines
#   wrong-type  each read or write of another type fails to compile; the same with the right type builds
# Usage: function_test.sh STEP BUILD_DIR WORK_DIR C++_COMPILER "C++_FLAGS"
set -euo pipefail
step=$1 build=$2 work=$3 compiler=$4 flags=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
module=$work/module
fail() {
  echo "function_test $step: $*" >&2
  exit 1
}

# Builds a target that must not build; its output must hold each pattern.
refused() {
  local target=$1 out
  shift
  if out=$(cmake --build "$module" --target "$target" 2>&1); then fail "$target built:"$'\n'"$out"; fi
  for pattern in "$@"; do
    grep -qF -- "$pattern" <<<"$out" || fail "$target failed without '$pattern':"$'\n'"$out"
  done
  echo "$target: refused, with '$*'"
}

case "$step" in
  prepare)
    rm -rf "$work" && mkdir -p "$work"
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
    cmake -S "$here/test_module" -B "$module" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" >"$work/configure.log" 2>&1 ||
      { cat "$work/configure.log"; fail "the module does not configure"; }
    echo "installed into $work/prefix, module configured in $module"
    ;;
  good)
    cmake --build "$module" --target test_module right_types >"$work/good.log" 2>&1 ||
      { cat "$work/good.log"; fail "the module does not build"; }
    grep -q "TestModule.schema.h" "$work/good.log" || fail "no header was made: $(cat "$work/good.log")"
    rm -rf "$work/user" && mkdir -p "$work/user"
    printf 'Spacing = double 2.5\n' >"$work/user/Velmora.settings"
    ZEL_USER_SETTINGS_PATH="$work/user" ZEL_ADMIN_SETTINGS_PATH="" "$module/test_module" || fail "the accessors failed"
    for line in 'Mode = int 2' 'Side = short 1' 'Style = string "dashed"' 'Labels = string "x" "y" "z"' \
      'Names = string "n1" "n2" "n3"' '3D.Grid-Step = double 3.5' 'Spacing = double 2.5'; do
      grep -qxF "$line" "$work/user/Velmora.settings" || fail "the saved file lacks '$line': $(cat "$work/user/Velmora.settings")"
    done
    cmake --install "$module" --prefix "$work/module-prefix" >/dev/null
    cmp "$here/test_module/TestModule.schema" "$work/module-prefix/share/zel/schemas/TestModule.schema" ||
      fail "the declaration is not installed into share/zel/schemas"
    [ ! -e "$work/module-prefix/share/zel/schemas/BadLine.schema" ] || fail "a NO_INSTALL declaration was installed"
    echo "accessors built, read and wrote the repository, declaration installed"
    ;;
  bad-line)
    refused bad_line_module "BadLine.schema:5: unknown type 'integer'" "BadLine.schema:4: Good has no '.summary'"
    [ ! -e "$module/zel_schemas/bad_line_module/BadLine.schema.h" ] || fail "a header was left for the bad file"
    ;;
  clash)
    refused clashing_module "Clashing.schema:6: My-Key becomes the name My_Key in C++, which My.Key (line 4) takes already"
    ;;
  wrong-type)
    cmake --build "$module" --target right_types >/dev/null || fail "the calls of the right types do not build"
    refused wrong_read "types.cpp:" "deleted"
    refused wrong_write "types.cpp:" "deleted"
    refused wrong_choice "types.cpp:" "deleted"
    refused wrong_length "types.cpp:" "Get"
    refused wrong_string "types.cpp:" "deleted"
    ;;
  *) fail "unknown step" ;;
esac
