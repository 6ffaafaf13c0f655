# Shared by scripts/test and scripts/demo: install what is missing, then build.

# Debian packages the build, the tests and the demo need.
TARN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libcups2-dev libcupsimage2-dev zlib1g-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  cups cups-client cups-filters cups-ppdc ghostscript
)

tarn_ensure_packages() {
  local missing=()
  for p in "${TARN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]} (run as root, or install them)" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
}

# tarn_build DIR [cmake options...]
tarn_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir"
}
