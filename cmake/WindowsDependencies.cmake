# Libraries of the Windows program, cross-built here (see scripts/build-windows).
# The system's own libraries (bcrypt, winhttp, ...) come with mingw-w64; zlib
# from libz-mingw-w64-dev; the rest from sources Debian ships, built by us.
include(FetchContent)
enable_language(RC)

set(HV_WINDOWS_INCLUDE "" CACHE PATH "Folder exposing the fmt, nlohmann-json and Vulkan headers")
set(HV_GLFW_SOURCE "" CACHE PATH "GLFW 3.3 sources (Debian source package glfw3)")
set(HV_IMGUI_SOURCE "" CACHE PATH "Dear ImGui 1.86 sources (Debian source package imgui)")
set(HV_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources (Debian package googletest)")
foreach(dir HV_WINDOWS_INCLUDE HV_GLFW_SOURCE HV_IMGUI_SOURCE)
  if(NOT IS_DIRECTORY "${${dir}}")
    message(FATAL_ERROR "${dir} is not a folder; build the Windows program with scripts/build-windows")
  endif()
endforeach()

include_directories(SYSTEM ${HV_WINDOWS_INCLUDE})

# fmt as headers only.
add_library(hv_fmt_headers INTERFACE)
target_compile_definitions(hv_fmt_headers INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS hv_fmt_headers)

set(ZLIB_USE_STATIC_LIBS ON)

# GLFW for the scene presenter; find_package(glfw3) then finds this build.
set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
FetchContent_Declare(glfw3 SOURCE_DIR ${HV_GLFW_SOURCE} OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(glfw3)

if(HV_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  FetchContent_Declare(GTest SOURCE_DIR ${HV_GTEST_SOURCE} OVERRIDE_FIND_PACKAGE)
  FetchContent_MakeAvailable(GTest)
endif()

# For our own code only (GLFW and GoogleTest set what they need): Windows 10
# is the oldest system the program is made for.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
