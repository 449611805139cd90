# Installs the Debian packages the build needs when any is missing. Sourced by the other scripts.
qj_install_deps() {
  # clang with libclang-rt-14-dev: the Clang sanitizer build (LeakSanitizer's runtime);
  # g++-mingw-w64-x86-64-posix and wine64: the Windows build and its test run; clang-format-14:
  # the formatting check (another version would format some lines differently).
  local packages=(g++ cmake ninja-build pkg-config googletest libgtest-dev libbenchmark-dev libtbb-dev
    nlohmann-json3-dev clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine64 clang-format-14)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
