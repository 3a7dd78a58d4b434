# opus 1.5 with its neural parts, built from Debian 13's source package, which
# scripts/setup keeps under <build>/third_party. It is opus's own configure and make
# (deep PLC on: LPCNet features, FARGAN, the layer primitives), run once per build
# tree, static and position-independent, so the RADE library takes it whole and
# hides it (see --exclude-libs there). Nothing of it is fetched here.
include(ExternalProject)

set(_opus_version 1.5.2)
set(_opus_name "opus_${_opus_version}.orig.tar.gz")
set(_opus_default "${CMAKE_BINARY_DIR}/third_party/${_opus_name}")
# A sanitizer build tree (build-asan, …) reads the tarball of the default tree.
if(NOT EXISTS "${_opus_default}" AND EXISTS "${PROJECT_SOURCE_DIR}/build/third_party/${_opus_name}")
  set(_opus_default "${PROJECT_SOURCE_DIR}/build/third_party/${_opus_name}")
endif()
set(QH_OPUS_TARBALL "${_opus_default}" CACHE FILEPATH "opus ${_opus_version} source tarball (scripts/setup fetches it)")
if(NOT EXISTS "${QH_OPUS_TARBALL}")
  message(FATAL_ERROR "opus ${_opus_version} source not found at ${QH_OPUS_TARBALL}: run scripts/setup or scripts/fetch-opus "
                      "(with QH_BUILD_DIR set to this build tree), or set QH_OPUS_TARBALL")
endif()

set(_opus_cflags "-O2")
set(_opus_ldflags "")
# Under the address checker opus is instrumented too, so a layer that reads past
# the end of one of our weight arrays is caught inside opus's kernels.
if(QH_SANITIZE STREQUAL "address")
  set(_opus_cflags "-O1 -g1 -fsanitize=address -fno-omit-frame-pointer")
  set(_opus_ldflags "-fsanitize=address")
endif()

set(_opus_src "${CMAKE_BINARY_DIR}/third_party/opus-${_opus_version}")
set(_opus_lib "${_opus_src}/.libs/libopus.a")
ExternalProject_Add(qh_opus_build
  URL "${QH_OPUS_TARBALL}"
  # The archive's own times: with the extraction's, Makefile.am can come out newer than
  # Makefile.in, and make then asks for automake, which a build machine need not have.
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  SOURCE_DIR "${_opus_src}"
  BUILD_IN_SOURCE ON
  CONFIGURE_COMMAND "${CMAKE_COMMAND}" -E env "CC=${CMAKE_C_COMPILER}" "CFLAGS=${_opus_cflags}" "LDFLAGS=${_opus_ldflags}"
                    ./configure --enable-deep-plc --enable-static --disable-shared --with-pic
                    --disable-doc --disable-extra-programs --quiet
  BUILD_COMMAND make -j4 --quiet
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${_opus_lib}"
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_OUTPUT_ON_FAILURE ON)

# The include folders exist only after the extraction; the imported target
# needs them at configure time.
foreach(_d include dnn celt silk)
  file(MAKE_DIRECTORY "${_opus_src}/${_d}")
endforeach()
add_library(qh_opus_dnn STATIC IMPORTED GLOBAL)
set_target_properties(qh_opus_dnn PROPERTIES IMPORTED_LOCATION "${_opus_lib}")
# config.h (in the source root after configure) fixes the same architecture macros
# for our units that include opus's internal headers as opus itself was built with.
target_include_directories(qh_opus_dnn SYSTEM INTERFACE "${_opus_src}" "${_opus_src}/include" "${_opus_src}/dnn"
                                                         "${_opus_src}/celt" "${_opus_src}/silk")
target_compile_definitions(qh_opus_dnn INTERFACE HAVE_CONFIG_H)
target_link_libraries(qh_opus_dnn INTERFACE m)
add_dependencies(qh_opus_dnn qh_opus_build)
