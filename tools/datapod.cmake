# Every build assembles data.pod from the asset sources and leaves it next to
# the vemox executable.
set(VEMOX_DATA_POD ${CMAKE_BINARY_DIR}/data.pod)
file(GLOB_RECURSE vemox_asset_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
add_custom_command(
  OUTPUT ${VEMOX_DATA_POD}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mkdatapod> ${CMAKE_SOURCE_DIR}/assets ${VEMOX_DATA_POD}
  DEPENDS mkdatapod ${vemox_asset_sources}
  COMMENT "Assembling data.pod"
  VERBATIM)
add_custom_target(datapod ALL DEPENDS ${VEMOX_DATA_POD})
add_dependencies(vemox datapod)
# The tools that read data.pod beside them have it built with them, so that
# each target built alone gives a program that runs.
add_dependencies(vxrun datapod)
add_dependencies(vxcart datapod)
