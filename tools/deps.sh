# Installs the Debian packages the build needs, when any is missing.
# Sourced by the other scripts.
SIS_PACKAGES="g++ g++-multilib binutils cmake ninja-build libgtest-dev libbenchmark-dev libpng-dev libunicorn-dev pkg-config clang libclang-rt-14-dev"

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

# configure_and_build DIR [cmake options...]
sis_build() {
  local dir="$1"
  shift
  cmake -S "$SIS_ROOT" -B "$SIS_ROOT/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$SIS_ROOT/$dir"
}
