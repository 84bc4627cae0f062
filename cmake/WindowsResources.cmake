# What makes zembrik-holvane.exe look like a Windows program: its manifest, an
# icon drawn from the same SVG as the Linux icon (so the two cannot differ)
# and a version resource, compiled with mingw-w64's windres; and the MSI
# installer built from them with msitools' wixl.

set(HV_PRODUCT_NAME "Zembrik Benchmark")
set(HV_VENDOR "Zembrik Benchmark developers")
set(HV_COPYRIGHT "Copyright (C) 2026 ${HV_VENDOR}")
# Windows versions have four numbers: 2.0 is 2.0.0.0.
string(REPLACE "." ";" hv_version_parts "${HV_APP_VERSION}")
list(LENGTH hv_version_parts hv_version_count)
while(hv_version_count LESS 4)
  list(APPEND hv_version_parts 0)
  math(EXPR hv_version_count "${hv_version_count} + 1")
endwhile()
list(JOIN hv_version_parts "." HV_WINDOWS_VERSION)
list(JOIN hv_version_parts "," HV_WINDOWS_VERSION_COMMAS)

set(HV_WINDOWS_OUT ${PROJECT_BINARY_DIR}/windows)
set(HV_WINDOWS_ICON ${HV_WINDOWS_OUT}/zembrik-holvane.ico)
set(HV_WINDOWS_MANIFEST ${HV_WINDOWS_OUT}/zembrik-holvane.manifest)
set(hv_svg ${PROJECT_SOURCE_DIR}/packaging/icons/zembrik-holvane.svg)

find_program(HV_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(HV_ICOTOOL icotool REQUIRED)
# The sizes the shell asks for, from list views to the start menu's tiles;
# the largest is stored as PNG, as Windows expects of 256-pixel icons.
set(hv_icon_pngs)
set(hv_icon_args)
foreach(size 16 24 32 48 64 256)
  set(png ${HV_WINDOWS_OUT}/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${HV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${hv_svg}
                     DEPENDS ${hv_svg} VERBATIM)
  list(APPEND hv_icon_pngs ${png})
  if(size EQUAL 256)
    list(APPEND hv_icon_args --raw=${png})
  else()
    list(APPEND hv_icon_args ${png})
  endif()
endforeach()
add_custom_command(OUTPUT ${HV_WINDOWS_ICON}
                   COMMAND ${HV_ICOTOOL} -c -o ${HV_WINDOWS_ICON} ${hv_icon_args}
                   DEPENDS ${hv_icon_pngs} VERBATIM)
add_custom_target(hv_windows_icon DEPENDS ${HV_WINDOWS_ICON})

# The manifest makes UTF-8 the process's narrow encoding (the environment
# variables and file names the program reads arrive as UTF-8), allows long
# paths, declares per-monitor DPI awareness and asks for no more rights than
# the user's.
configure_file(${PROJECT_SOURCE_DIR}/src/app/windows/zembrik-holvane.manifest.in ${HV_WINDOWS_MANIFEST} @ONLY)

# The resources of `target`, whose file is `file_name` and whose version
# resource describes it as `description`; windres reads the icon and the
# manifest when it compiles the script, so both are made first.
function(hv_add_windows_resources target file_name description)
  set(HV_WINDOWS_FILE_NAME ${file_name})
  get_filename_component(HV_WINDOWS_INTERNAL_NAME ${file_name} NAME_WE)
  set(HV_WINDOWS_DESCRIPTION ${description})
  set(rc ${HV_WINDOWS_OUT}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/app/windows/zembrik-holvane.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES
                              OBJECT_DEPENDS "${HV_WINDOWS_ICON};${HV_WINDOWS_MANIFEST}")
  add_dependencies(${target} hv_windows_icon)
endfunction()

hv_add_windows_resources(zembrik-holvane zembrik-holvane.exe "${HV_PRODUCT_NAME}")
hv_add_windows_resources(zembrik-holvane-console zembrik-holvane.com "${HV_PRODUCT_NAME} (console)")

# The installer: `cmake --build build-windows --target msi` (scripts/package-windows).
find_program(HV_WIXL wixl)
find_program(HV_MSIBUILD msibuild)
if(HV_WIXL AND HV_MSIBUILD)
  set(HV_MSI ${PROJECT_BINARY_DIR}/zembrik-holvane-${HV_APP_VERSION}-x64.msi)
  # The upgrade code names the product across versions and never changes.
  # The product code names one version: derived from it, so that two builds
  # of the same version are the same product (installing the second repairs
  # the first instead of adding a second entry to the installed programs).
  set(HV_MSI_UPGRADE_CODE a70db600-5424-4ae2-92fe-900dc8938482)
  string(UUID HV_MSI_PRODUCT_CODE NAMESPACE ${HV_MSI_UPGRADE_CODE} NAME "product ${HV_WINDOWS_VERSION}" TYPE SHA1)
  # wixl takes the files it packs by paths relative to the build folder.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/zembrik-holvane.wxs.in ${PROJECT_BINARY_DIR}/zembrik-holvane.wxs
                 @ONLY)
  # What wixl leaves out, set in the built database: the programs' file
  # versions (which decide whether a repair or an upgrade replaces a file),
  # and the installed folder as the entry's InstallLocation, set before the
  # entry is written (wixl schedules a property-setting action after the end
  # and marks it deferred).
  set(hv_set_location "UPDATE `CustomAction` SET `Type` = 51 WHERE `Action` = 'SetInstallLocation'")
  set(hv_sequence_location
      "UPDATE `InstallExecuteSequence` SET `Sequence` = 1001 WHERE `Action` = 'SetInstallLocation'")
  set(hv_file_versions "UPDATE `File` SET `Version` = '${HV_WINDOWS_VERSION}' WHERE `File` = 'ProgramExe' OR `File` = 'ConsoleCom'")
  add_custom_command(OUTPUT ${HV_MSI}
                     COMMAND ${HV_WIXL} --arch x64 -o ${HV_MSI} zembrik-holvane.wxs
                     COMMAND ${HV_MSIBUILD} ${HV_MSI} -q ${hv_set_location}
                     COMMAND ${HV_MSIBUILD} ${HV_MSI} -q ${hv_sequence_location}
                     COMMAND ${HV_MSIBUILD} ${HV_MSI} -q ${hv_file_versions}
                     DEPENDS ${PROJECT_BINARY_DIR}/zembrik-holvane.wxs zembrik-holvane zembrik-holvane-console
                             ${HV_WINDOWS_ICON}
                     WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
  add_custom_target(msi DEPENDS ${HV_MSI})
endif()
