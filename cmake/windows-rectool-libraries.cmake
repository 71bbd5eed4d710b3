# The libraries rectool links in the Windows build. Debian has a mingw-w64 zlib
# (libz-mingw-w64-dev), whose static library is taken so that rectool.exe needs no zlib1.dll;
# libpng is built from Debian's source package into the build folder, once
# (cmake/build-mingw-source.sh), unless MINGW_LIBPNG_PREFIX names a build of it. nlohmann-json
# is headers only: the Linux package's headers serve, seen through a folder of their own, as
# /usr/include must not be searched in a cross build.
set(MINGW_LIBPNG_PREFIX "" CACHE PATH "A static mingw-w64 libpng (empty: built here from Debian's source)")
set(mingw_root /usr/${MINGW_TRIPLE})
if(NOT EXISTS ${mingw_root}/lib/libz.a)
  message(FATAL_ERROR "${mingw_root}/lib/libz.a: not found (the Debian package libz-mingw-w64-dev has it)")
endif()

# mingw_source_library(VAR PACKAGE NAME SUBDIR ARGS...): the prefix of NAME, built from Debian's
# source package PACKAGE where VAR names none.
function(mingw_source_library var package name subdir)
  if(${var})
    set(${var}_found ${${var}} PARENT_SCOPE)
    return()
  endif()
  message(STATUS "${name} for Windows: from Debian's source package, built in ${CMAKE_BINARY_DIR}/${name}")
  execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/build-mingw-source.sh ${CMAKE_BINARY_DIR}
                          ${package} ${name} ${subdir} ${ARGN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} for Windows cannot be built (cmake/build-mingw-source.sh)")
  endif()
  string(STRIP "${out}" out)
  string(REGEX REPLACE ".*\n" "" out "${out}")
  set(${var}_found ${out} PARENT_SCOPE)
endfunction()

mingw_source_library(MINGW_LIBPNG_PREFIX libpng1.6 libpng . -DPNG_SHARED=OFF -DPNG_STATIC=ON
                     -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY=${mingw_root}/lib/libz.a
                     -DZLIB_INCLUDE_DIR=${mingw_root}/include -DSKIP_INSTALL_PROGRAMS=ON
                     -DSKIP_INSTALL_FILES=ON)
set(libpng_prefix ${MINGW_LIBPNG_PREFIX_found})
list(APPEND CMAKE_FIND_ROOT_PATH ${libpng_prefix})

set(ZLIB_LIBRARY ${mingw_root}/lib/libz.a CACHE FILEPATH "The static mingw-w64 zlib")
set(ZLIB_INCLUDE_DIR ${mingw_root}/include CACHE PATH "Headers of the mingw-w64 zlib")
set(PNG_LIBRARY ${libpng_prefix}/lib/libpng16.a CACHE FILEPATH "The static mingw-w64 libpng")
set(PNG_PNG_INCLUDE_DIR ${libpng_prefix}/include CACHE PATH "Headers of the mingw-w64 libpng")
find_package(PNG REQUIRED)

set(json_headers /usr/include/nlohmann)
if(NOT EXISTS ${json_headers}/json.hpp)
  message(FATAL_ERROR "${json_headers}/json.hpp: not found (the Debian package nlohmann-json3-dev has it)")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json-include)
file(CREATE_LINK ${json_headers} ${CMAKE_BINARY_DIR}/json-include/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/json-include)

# pugixml and libzstd (the Tiled maps) are built from Debian's source packages too, once each
# (cmake/build-mingw-source.sh), unless MINGW_PUGIXML_PREFIX and MINGW_ZSTD_PREFIX name builds
# of them.
set(MINGW_PUGIXML_PREFIX "" CACHE PATH "A static mingw-w64 pugixml (empty: built here from Debian's source)")
set(MINGW_ZSTD_PREFIX "" CACHE PATH "A static mingw-w64 libzstd (empty: built here from Debian's source)")


mingw_source_library(MINGW_PUGIXML_PREFIX pugixml pugixml . -DBUILD_SHARED_LIBS=OFF
                     -DPUGIXML_BUILD_TESTS=OFF)
mingw_source_library(MINGW_ZSTD_PREFIX libzstd zstd build/cmake -DZSTD_BUILD_SHARED=OFF
                     -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF
                     -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF)
add_library(pugixml::pugixml STATIC IMPORTED)
set_target_properties(pugixml::pugixml PROPERTIES
  IMPORTED_LOCATION ${MINGW_PUGIXML_PREFIX_found}/lib/libpugixml.a
  INTERFACE_INCLUDE_DIRECTORIES ${MINGW_PUGIXML_PREFIX_found}/include)
add_library(zstd::libzstd_static STATIC IMPORTED)
set_target_properties(zstd::libzstd_static PROPERTIES
  IMPORTED_LOCATION ${MINGW_ZSTD_PREFIX_found}/lib/libzstd.a
  INTERFACE_INCLUDE_DIRECTORIES ${MINGW_ZSTD_PREFIX_found}/include)
