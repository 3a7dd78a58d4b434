# qh_library(<name> [DEPS <targets>...])
# One static library from every .cpp/.h directly in the calling folder.
function(qh_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT _src)
    set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${_stub}" "// no sources yet\n")
    set(_src "${_stub}")
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# qh_test_dir(<folder relative to tests/> LIBS <targets>...)
# One GoogleTest program per test folder, from every .cpp in it, run under CTest.
function(qh_test_dir folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  string(REPLACE "/" "_" _id "${folder}")
  set(_dir "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  file(GLOB _src CONFIGURE_DEPENDS "${_dir}/*.cpp" "${_dir}/*.h")
  if(NOT _src)
    return()
  endif()
  set(_exe "qh_${_id}_tests")
  add_executable(${_exe} ${_src})
  target_link_libraries(${_exe} PRIVATE qh_test_support ${ARG_LIBS} GTest::gmock)
  target_include_directories(${_exe} PRIVATE "${_dir}")
  gtest_discover_tests(${_exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${_id}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300)
endfunction()
