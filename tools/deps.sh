# Installs the Debian packages the build needs when some are missing.
# Sourced by tools/main.sh and tools/test.sh.
sarn_install_deps() {
  local pkgs="cmake make g++ binutils pkg-config libgmp-dev libmpfr-dev libmpfi-dev libflint-dev
              libgtest-dev libbenchmark-dev clang libclang-rt-14-dev patchelf $*"
  local missing=""
  for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q $missing || { $sudo apt-get update -q && $sudo apt-get install -y -q $missing; }
}

# Parallel build and test jobs: SARN_JOBS when set, else the processor count.
sarn_jobs() { echo "${SARN_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
