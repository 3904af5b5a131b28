# Sourced by scripts/run and scripts/test: installs the Debian packages the
# build needs when any is missing (apt-get as root, through sudo otherwise).
VEMOX_PACKAGES="cmake g++ make pkg-config libsdl2-dev liblodepng-dev libgif-dev liblz4-dev libzip-dev zlib1g-dev
googletest libgtest-dev lua5.2 xvfb x11-apps python3 unzip wget xdotool strace"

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

# The parallel jobs of a build and of the tests: JOBS when it is a number
# from 1 up, else every core.
vemox_jobs() {
    if [[ "${JOBS:-}" =~ ^[1-9][0-9]*$ ]]; then
        echo "$JOBS"
    else
        [ -z "${JOBS:-}" ] || echo "JOBS=$JOBS is no number of jobs: using every core" >&2
        nproc 2>/dev/null || echo 2
    fi
}

# The cross build for Linux ARM hard-float: Debian's cross toolchain, the
# libraries of the armhf architecture through multiarch, and qemu-user to run
# what it builds.
VEMOX_ARMHF_PACKAGES="crossbuild-essential-armhf qemu-user libsdl2-dev:armhf liblodepng-dev:armhf libgif-dev:armhf
liblz4-dev:armhf libzip-dev:armhf zlib1g-dev:armhf libgtest-dev:armhf"

vemox_install_armhf() {
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if ! dpkg --print-foreign-architectures | grep -qx armhf; then
        echo "adding the armhf architecture"
        $sudo dpkg --add-architecture armhf
        $sudo apt-get update -qq
    fi
    # shellcheck disable=SC2086
    vemox_install_missing $VEMOX_ARMHF_PACKAGES
}
