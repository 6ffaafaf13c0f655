# Shared by scripts/test and scripts/demo: install what is missing, then build.

# Debian packages the build, the tests and the demo need.
TARN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libcups2-dev libcupsimage2-dev zlib1g-dev libpng-dev libdeflate-dev
  # tarn-printer-sim's web page.
  libmicrohttpd-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine time python3
  cups cups-client cups-filters cups-ppdc ghostscript
  libclang-rt-14-dev valgrind
  groff-base
  cups-ipp-utils
  # ss: the tests' private cupsd must be the one listening on its port.
  iproute2
  # A D-Bus of the tests' own, without avahi on it (tests/app/dnssd_test.cpp).
  dbus-daemon
  # systemd-socket-activate starts the password checker on its socket as systemd does
  # (tests/app/admin_test.cpp, the package test), systemd-analyze rates the units.
  systemd
  # PAPPL 1.4.11, built from its release source for the printer application
  # (cmake/pappl.cmake), and what its configure looks for.
  patch libavahi-client-dev libgnutls28-dev libjpeg-dev libpam0g-dev libusb-1.0-0-dev
  # zbarimg reads the codes of the pictures and the test page back in the tests and the
  # print quality benchmark (zint, which draws them, is built from source: cmake/zint.cmake).
  zbar-tools
  # tarn-decode's fonts, drawn at build time (FreeType reads them), and what reads its
  # pictures back in the corpus test: tesseract, in the corpus's languages.
  libfreetype-dev fonts-terminus-otb xfonts-unifont fonts-wqy-zenhei
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-rus tesseract-ocr-deu tesseract-ocr-fra
  tesseract-ocr-spa tesseract-ocr-pol tesseract-ocr-por tesseract-ocr-chi-sim
  # The peer of the application benchmark (bench/app_jobs.sh.in).
  lprint
)
# Besides, for building the Debian packages (scripts/package) and testing them
# (scripts/test --package; locales: a zh_CN locale is generated for that test).
TARN_PACKAGE_PACKAGES=(debhelper dpkg-dev lintian locales)

# tarn_ensure_packages [MORE PACKAGES...]: TARN_PACKAGES and the ones named.
tarn_ensure_packages() {
  local missing=()
  for p in "${TARN_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]} (run as root, or install them)" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
}

# tarn_ensure_locale NAME (e.g. zh_CN.UTF-8): generates the locale when it is missing.
tarn_ensure_locale() {
  local name=$1 normalized
  normalized=$(echo "$name" | tr 'A-Z' 'a-z' | sed 's/utf-8$/utf8/')
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$normalized" && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing locale $name (run as root, or generate it with localedef)" >&2
    return 1
  fi
  echo "generating the locale $name"
  localedef -i "${name%%.*}" -f "${name#*.}" "$name"
}

# tarn_build DIR [cmake options...]
tarn_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir"
}
