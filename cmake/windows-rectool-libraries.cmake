# The libraries rectool links in the Windows build. Debian has a mingw-w64 zlib
# (libz-mingw-w64-dev), whose static library is taken so that rectool.exe needs no zlib1.dll;
# libpng is built from Debian's source package into the build folder, once
# (cmake/build-libpng-mingw.sh), unless MINGW_LIBPNG_PREFIX names a build of it. nlohmann-json
# is headers only: the Linux package's headers serve, seen through a folder of their own, as
# /usr/include must not be searched in a cross build.
set(MINGW_LIBPNG_PREFIX "" CACHE PATH "A static mingw-w64 libpng (empty: built here from Debian's source)")
set(mingw_root /usr/${MINGW_TRIPLE})

if(NOT MINGW_LIBPNG_PREFIX)
  message(STATUS "libpng for Windows: from Debian's source package, built in ${CMAKE_BINARY_DIR}/libpng")
  execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/build-libpng-mingw.sh ${CMAKE_BINARY_DIR}
                  OUTPUT_VARIABLE libpng_out RESULT_VARIABLE libpng_status)
  if(NOT libpng_status EQUAL 0)
    message(FATAL_ERROR "libpng for Windows cannot be built (cmake/build-libpng-mingw.sh)")
  endif()
  string(STRIP "${libpng_out}" libpng_out)
  string(REGEX REPLACE ".*\n" "" libpng_prefix "${libpng_out}")
else()
  set(libpng_prefix ${MINGW_LIBPNG_PREFIX})
endif()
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
