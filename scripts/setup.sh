# Installs the Debian packages the build, the tests and run.sh need, when missing.
# Sourced by run.sh and test.sh.

VELUNRA_PACKAGES=(
  g++ cmake make pkg-config
  libx11-dev libxfixes-dev libxft-dev libfontconfig-dev fontconfig fonts-liberation
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libjpeg62-turbo-dev
  libgtest-dev googletest libbenchmark-dev
  xvfb xauth libxtst-dev x11-apps x11-utils libegl1 libegl-mesa0 openbox time
)

velunra_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "These Debian packages are missing and I am not root (and there is no sudo): ${missing[*]}" >&2
      return 1
    fi
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# velunra_build DIR [--target T]... [cmake options...]
velunra_build() {
  local dir="$1"; shift
  local target=()
  while [ "${1:-}" = "--target" ]; do target+=(--target "$2"); shift 2; done
  cmake -S "$VELUNRA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)" "${target[@]}"
}
