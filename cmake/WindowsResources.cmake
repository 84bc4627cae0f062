# What makes zembrik-holvane.exe look like a Windows program: its manifest, an
# icon drawn from the same SVG as the Linux icon (so the two cannot differ)
# and a version resource, compiled with mingw-w64's windres; and the MSI
# installer built from them with msitools' wixl.

set(HV_PRODUCT_NAME "Zembrik Benchmark")
set(HV_VENDOR "Zembrik Benchmark developers")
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

configure_file(${PROJECT_SOURCE_DIR}/src/app/windows/zembrik-holvane.manifest.in ${HV_WINDOWS_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/app/windows/zembrik-holvane.rc.in ${HV_WINDOWS_OUT}/zembrik-holvane.rc
               @ONLY)

# The resources of `target`; windres reads the icon and the manifest when it
# compiles the script, so both are made first.
function(hv_add_windows_resources target)
  target_sources(${target} PRIVATE ${HV_WINDOWS_OUT}/zembrik-holvane.rc)
  set_source_files_properties(${HV_WINDOWS_OUT}/zembrik-holvane.rc PROPERTIES
                              OBJECT_DEPENDS "${HV_WINDOWS_ICON};${HV_WINDOWS_MANIFEST}")
  add_dependencies(${target} hv_windows_icon)
endfunction()

# The installer: `cmake --build build-windows --target msi` (scripts/package-windows).
find_program(HV_WIXL wixl)
if(HV_WIXL)
  set(HV_MSI ${PROJECT_BINARY_DIR}/zembrik-holvane-${HV_APP_VERSION}-x64.msi)
  # wixl takes the files it packs by paths relative to the build folder.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/zembrik-holvane.wxs.in ${PROJECT_BINARY_DIR}/zembrik-holvane.wxs
                 @ONLY)
  add_custom_command(OUTPUT ${HV_MSI}
                     COMMAND ${HV_WIXL} --arch x64 -o ${HV_MSI} zembrik-holvane.wxs
                     DEPENDS ${PROJECT_BINARY_DIR}/zembrik-holvane.wxs zembrik-holvane ${HV_WINDOWS_ICON}
                     WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
  add_custom_target(msi DEPENDS ${HV_MSI})
endif()
