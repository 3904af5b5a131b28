# Cross build for Linux on 32-bit ARM hard-float with Debian's cross toolchain
# (crossbuild-essential-armhf) and the armhf libraries installed through
# multiarch (scripts/deps.sh: vemox_install_armhf). Programs the build runs
# (the data.pod assembler, test discovery, the tests) go through qemu-user,
# so no binfmt registration is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# The armhf libraries live beside the host's in /usr/lib/arm-linux-gnueabihf;
# the cross pkg-config reads only their .pc files.
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config CACHE FILEPATH "pkg-config for armhf")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The armhf C library of multiarch provides the loader qemu-user starts.
find_program(VEMOX_QEMU_ARM qemu-arm)
if(VEMOX_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEMOX_QEMU_ARM})
endif()
