# Installs the Debian packages the build needs, when any is missing, and
# configures and builds a configuration in a folder of its own.
# Sourced by the other scripts; they set SIS_ROOT first.
SIS_PACKAGES="g++ g++-multilib binutils cmake ninja-build libgtest-dev libbenchmark-dev libpng-dev libunicorn-dev pkg-config emscripten chromium dosbox libcairo2-dev clang libclang-rt-14-dev"

sis_install_deps() {
  local missing=""
  for p in $SIS_PACKAGES; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
}

# sis_configure DIR [cmake options...]: DIR is relative to the repository.
sis_configure() {
  local dir="$1"
  shift
  cmake -S "$SIS_ROOT" -B "$SIS_ROOT/$dir" -G Ninja "$@" >/dev/null
}

# sis_build DIR [TARGET...]: every target when none is named. The number of
# compile jobs is ninja's own choice unless CMAKE_BUILD_PARALLEL_LEVEL sets it.
sis_build() {
  local dir="$1"
  shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$SIS_ROOT/$dir" "${targets[@]}"
}
