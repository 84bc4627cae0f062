# Installation layout of the desktop program and its Debian package.
# `scripts/package` configures with CMAKE_INSTALL_PREFIX=/usr and runs CPack.

include(GNUInstallDirs)

set(HV_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(HV_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

# The manual page carries the results host, which is a build setting.
configure_file(${HV_PACKAGING_DIR}/zembrik-holvane.1.in ${HV_PACKAGING_OUT}/zembrik-holvane.1 @ONLY)

find_program(HV_GZIP gzip REQUIRED)
find_program(HV_RSVG_CONVERT rsvg-convert)

# Debian wants compressed manual pages and changelogs, without time stamps so
# that two builds of the same tree give the same package.
add_custom_command(
  OUTPUT ${HV_PACKAGING_OUT}/zembrik-holvane.1.gz
  COMMAND ${HV_GZIP} -9 -n -c ${HV_PACKAGING_OUT}/zembrik-holvane.1 > ${HV_PACKAGING_OUT}/zembrik-holvane.1.gz
  DEPENDS ${HV_PACKAGING_OUT}/zembrik-holvane.1
  VERBATIM)
add_custom_command(
  OUTPUT ${HV_PACKAGING_OUT}/changelog.gz
  COMMAND ${HV_GZIP} -9 -n -c ${HV_PACKAGING_DIR}/changelog > ${HV_PACKAGING_OUT}/changelog.gz
  DEPENDS ${HV_PACKAGING_DIR}/changelog
  VERBATIM)
set(hv_packaging_outputs ${HV_PACKAGING_OUT}/zembrik-holvane.1.gz ${HV_PACKAGING_OUT}/changelog.gz)

# The 256-pixel icon is drawn from the SVG, so the two cannot differ.
if(HV_RSVG_CONVERT)
  add_custom_command(
    OUTPUT ${HV_PACKAGING_OUT}/zembrik-holvane.png
    COMMAND ${HV_RSVG_CONVERT} -w 256 -h 256 -o ${HV_PACKAGING_OUT}/zembrik-holvane.png
            ${HV_PACKAGING_DIR}/icons/zembrik-holvane.svg
    DEPENDS ${HV_PACKAGING_DIR}/icons/zembrik-holvane.svg
    VERBATIM)
  list(APPEND hv_packaging_outputs ${HV_PACKAGING_OUT}/zembrik-holvane.png)
  install(FILES ${HV_PACKAGING_OUT}/zembrik-holvane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT app)
endif()
add_custom_target(hv_packaging_files ALL DEPENDS ${hv_packaging_outputs})

install(TARGETS zembrik-holvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(FILES ${HV_PACKAGING_DIR}/zembrik-holvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT app)
install(FILES ${HV_PACKAGING_DIR}/icons/zembrik-holvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT app)
install(FILES ${HV_PACKAGING_DIR}/zembrik-holvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME example.zembrik.Holvane.metainfo.xml COMPONENT app)
install(FILES ${HV_PACKAGING_OUT}/zembrik-holvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)
install(FILES ${HV_PACKAGING_DIR}/copyright ${HV_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zembrik-holvane COMPONENT app)

# The results server, its own package: a systemd unit running it as a user of
# its own, a state folder for the database and a settings file.
if(TARGET zembrik-results)
  set(HV_SERVER_PACKAGING_DIR ${HV_PACKAGING_DIR}/server)
  configure_file(${HV_SERVER_PACKAGING_DIR}/zembrik-results.1.in ${HV_PACKAGING_OUT}/zembrik-results.1 @ONLY)
  add_custom_command(
    OUTPUT ${HV_PACKAGING_OUT}/zembrik-results.1.gz
    COMMAND ${HV_GZIP} -9 -n -c ${HV_PACKAGING_OUT}/zembrik-results.1 > ${HV_PACKAGING_OUT}/zembrik-results.1.gz
    DEPENDS ${HV_PACKAGING_OUT}/zembrik-results.1
    VERBATIM)
  add_custom_target(hv_server_packaging_files ALL DEPENDS ${HV_PACKAGING_OUT}/zembrik-results.1.gz)

  install(FILES ${HV_PACKAGING_OUT}/zembrik-results.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
  install(FILES ${HV_SERVER_PACKAGING_DIR}/zembrik-results.service DESTINATION lib/systemd/system
          COMPONENT server)
  # Absolute: the settings file belongs in /etc whatever the prefix.
  install(FILES ${HV_SERVER_PACKAGING_DIR}/zembrik-results.default DESTINATION /etc/default
          RENAME zembrik-results COMPONENT server)
  install(FILES ${HV_PACKAGING_DIR}/copyright ${HV_PACKAGING_OUT}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zembrik-results COMPONENT server)
  install(FILES ${HV_SERVER_PACKAGING_DIR}/nginx.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zembrik-results/examples
          COMPONENT server)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zembrik-holvane)
set(CPACK_PACKAGE_VERSION ${HV_APP_VERSION})
set(CPACK_PACKAGE_VENDOR "Zembrik Benchmark developers")
set(CPACK_PACKAGE_CONTACT "Zembrik Benchmark developers <packages@zembrik.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
list(PREPEND CPACK_COMPONENTS_ALL app)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_APP_PACKAGE_NAME zembrik-holvane)
set(CPACK_DEBIAN_APP_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION utils)
# Libraries the program links come from the binary; the Vulkan loader and the
# fonts are opened at run time, so they are named here.
set(CPACK_DEBIAN_APP_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "libvulkan1, fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "mesa-vulkan-drivers")
set(CPACK_DEBIAN_APP_DESCRIPTION "CPU, RAM, disk and GPU benchmark
Measures a computer in one run: single-core, all-core and sustained CPU
rates, RAM bandwidth and cache latency, unbuffered disk throughput, Vulkan
GPU compute and the frame rates of six rendered scenes, two of them
ray-traced, and models the token rates of local language models. The result
is shown in a window or printed as a text report or a JSON document.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME zembrik-results)
set(CPACK_DEBIAN_SERVER_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${HV_PACKAGING_DIR}/server/postinst ${HV_PACKAGING_DIR}/server/prerm ${HV_PACKAGING_DIR}/server/postrm
    ${HV_PACKAGING_DIR}/server/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "results server for Zembrik Benchmark uploads
Issues seeds to the benchmark, checks its signed uploads (HMAC-SHA256 of
the exact body, strict JSON, seed, nonce, run duration, versions and the
seed-dependent hashes), stores the runs it accepts in SQLite or PostgreSQL
and shows each run on a page of its own. Runs as a systemd service under a
user of its own.")
include(CPack)
