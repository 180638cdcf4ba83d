# Sourced by the CI steps in scripts/test.d: configures a clang 14 build of
# edclean under AddressSanitizer + UndefinedBehaviorSanitizer.
#
#   configure_sanitized BUILD_DIR [CMAKE_ARGS...]
#
# The library is linked with --no-undefined, so it takes the sanitizer
# runtime as a shared library, and so must every program that loads it.
sanitizer_runtime_dir() { clang-14 -print-runtime-dir; }

configure_sanitized() {
  local build=$1 rt link
  shift
  rt=$(sanitizer_runtime_dir)
  link="-shared-libsan -Wl,-rpath,$rt"
  CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEDCLEAN_SANITIZE=address,undefined -DEDCLEAN_BUILD_BENCH=OFF \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" \
    -DCMAKE_MODULE_LINKER_FLAGS="$link" "$@" >/dev/null
}
