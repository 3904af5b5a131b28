# Sourced by scripts/run and scripts/test: installs the Debian packages the
# build needs when any is missing (apt-get as root, through sudo otherwise).
VEMOX_PACKAGES="cmake g++ make pkg-config libsdl2-dev liblodepng-dev libgif-dev liblz4-dev libzip-dev
googletest libgtest-dev lua5.2 xvfb x11-apps xdotool"

vemox_install_missing() {
    local missing=()
    local pkg
    for pkg in $VEMOX_PACKAGES "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

vemox_jobs() {
    nproc 2>/dev/null || echo 2
}
