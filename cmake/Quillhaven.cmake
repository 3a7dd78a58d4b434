# Headers every test program precompiles: the test framework and the Qt Core
# values nearly every test touches.
set(QH_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h>
    <QByteArray> <QString> <QStringList> <QList> <QDir> <QFile> <QFileInfo> <QDateTime>
    <QCoreApplication> <QTemporaryDir>
    <functional> <memory> <string> <vector>)

# Headers of a Qt-heavy library: Core values and containers; views add Widgets.
set(QH_CORE_PCH_HEADERS
    <QByteArray> <QString> <QStringList> <QList> <QHash> <QMap> <QDateTime> <QDir> <QFile> <QFileInfo>
    <functional> <memory> <mutex> <string> <vector>)
set(QH_VIEWS_PCH_HEADERS ${QH_CORE_PCH_HEADERS} <QWidget> <QLabel> <QLayout> <QPainter> <QPalette> <QFont>)

# Each kind of target reuses one precompiled header, made once by a small target of
# its own: the Qt Core libraries, the widget libraries, the test programs and the
# benchmarks on Qt. A header per target cost about 25 s and 170 MB each, 43 times
# over. The kinds stay apart because a header must be compiled as the code that
# reads it is (-fPIC for libraries, -fPIE for programs, the test programs' -Og).
function(_qh_pch_donor kind)
  set(_donor "qh_pch_${kind}")
  if(TARGET ${_donor})
    return()
  endif()
  set(_stub "${PROJECT_BINARY_DIR}/pch/${_donor}.cpp")
  if(NOT EXISTS "${_stub}")
    if(kind STREQUAL "tests" OR kind STREQUAL "bench")
      file(WRITE "${_stub}" "int main() { return 0; }\n")
    else()
      file(WRITE "${_stub}" "// the precompiled header's own unit\n")
    endif()
  endif()
  if(kind STREQUAL "tests")
    add_executable(${_donor} "${_stub}")
    target_link_libraries(${_donor} PRIVATE GTest::gmock Qt6::Core Threads::Threads)
    target_precompile_headers(${_donor} PRIVATE ${QH_TEST_PCH_HEADERS})
    target_compile_options(${_donor} PRIVATE ${QH_TEST_OPTIMIZE})
  elseif(kind STREQUAL "bench")
    add_executable(${_donor} "${_stub}")
    # Qt Core only, as the tests' header: a widget bench reads it too (it defines more
    # of Qt's library macros, which Core's headers do not test), a Core one could
    # not read a header made with the widget macros.
    target_link_libraries(${_donor} PRIVATE benchmark::benchmark Qt6::Core Threads::Threads)
    target_precompile_headers(${_donor} PRIVATE <benchmark/benchmark.h> ${QH_CORE_PCH_HEADERS} <QCoreApplication>
                                                <QTemporaryDir>)
  elseif(kind STREQUAL "views")
    add_library(${_donor} STATIC "${_stub}")
    target_link_libraries(${_donor} PRIVATE Qt6::Gui Qt6::Widgets Threads::Threads)
    target_precompile_headers(${_donor} PRIVATE ${QH_VIEWS_PCH_HEADERS})
  else()
    add_library(${_donor} STATIC "${_stub}")
    target_link_libraries(${_donor} PRIVATE Qt6::Core Threads::Threads)
    target_precompile_headers(${_donor} PRIVATE ${QH_CORE_PCH_HEADERS})
  endif()
endfunction()

function(_qh_reuse_pch target kind)
  _qh_pch_donor(${kind})
  target_precompile_headers(${target} REUSE_FROM qh_pch_${kind})
endfunction()

# The test programs' own code is glue around the libraries, which keep the build
# type's flags. GCC's optimiser, not its parser, takes most of a test batch at -O2;
# -Og halves the test programs' compile time (-O0 saves a tenth more) and runs the
# suite as fast as -O2 did, where -O0 slowed the tests that loop in their own code
# (reference transforms, random-loss channels) severalfold. The test precompiled
# header takes the same flags, which it must match.
set(QH_TEST_OPTIMIZE "-Og" CACHE STRING "Optimisation flags of the test programs' own units (empty: the build type's)")

# qh_test_program(<target> [SIGNALS])
# A test program's own settings: its optimisation, warnings and unity batches. Clang's
# checker build compiles the test programs at -O0 (a third of its whole build time
# saved); SIGNALS marks a program whose own code runs the modems' arithmetic (frames
# through channels, reference transforms), which then takes -O1: at -O0 the TNC's and
# the modem library's tests ran 1.6 to 1.8 times as long under the checker.
function(qh_test_program target)
  cmake_parse_arguments(ARG "SIGNALS" "" "" ${ARGN})
  set(_opt ${QH_TEST_OPTIMIZE})
  if(ARG_SIGNALS AND "${_opt}" STREQUAL "-O0")
    set(_opt -O1)
  endif()
  target_compile_options(${target} PRIVATE ${_opt})
  qh_warnings(${target})
  _qh_unity(${target})
endfunction()

# Our own code: warnings as errors when QH_WERROR is on (CI).
function(qh_warnings target)
  if(QH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# qh_library(<name> [MOC] [PCH] [CORE_PREFIXES <prefix>...] [DEPS <targets>...]
#            [VIEWS_DEPS <targets>...] [EXCLUDE <file name>...])
# Static libraries from the .cpp/.h directly in the calling folder, less the
# EXCLUDE files (a program's entry).
#
# Without CORE_PREFIXES every unit goes into <name>. With it, units whose file
# name starts with "<prefix>." go into <name> (model, storage, service: Qt Core
# only) and every other unit into <name>_views, which links <name>, Qt Gui and
# Qt Widgets (plus VIEWS_DEPS), runs moc and precompiles the widget headers.
# <name>_views always exists, empty until the folder has views, so tests and
# upper layers can link it unconditionally.
#
# MOC runs moc on <name> (only for folders with Q_OBJECT classes in their
# core units); PCH precompiles the Qt Core headers for <name>.
function(qh_library name)
  cmake_parse_arguments(ARG "MOC;PCH" "" "DEPS;CORE_PREFIXES;VIEWS_DEPS;EXCLUDE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(_x ${ARG_EXCLUDE})
    list(REMOVE_ITEM _src "${CMAKE_CURRENT_SOURCE_DIR}/${_x}")
  endforeach()
  set(_core "")
  set(_views "")
  if(ARG_CORE_PREFIXES)
    foreach(_f ${_src})
      get_filename_component(_n "${_f}" NAME)
      set(_is_core FALSE)
      foreach(_p ${ARG_CORE_PREFIXES})
        string(LENGTH "${_p}." _len)
        string(SUBSTRING "${_n}" 0 ${_len} _head)
        if(_head STREQUAL "${_p}.")
          set(_is_core TRUE)
        endif()
      endforeach()
      if(_is_core)
        list(APPEND _core "${_f}")
      else()
        list(APPEND _views "${_f}")
      endif()
    endforeach()
  else()
    set(_core ${_src})
  endif()

  _qh_static_library(${name} "${_core}")
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC ${ARG_MOC})
  if(ARG_PCH AND _core)
    _qh_reuse_pch(${name} core)
  endif()

  if(ARG_CORE_PREFIXES)
    _qh_static_library(${name}_views "${_views}")
    target_link_libraries(${name}_views PUBLIC ${name} ${ARG_VIEWS_DEPS} Qt6::Gui Qt6::Widgets)
    set_target_properties(${name}_views PROPERTIES AUTOMOC ON)
    if(_views)
      _qh_reuse_pch(${name}_views views)
    endif()
  endif()
endfunction()

# One static library from the given sources, or from an empty stub when there
# are none yet.
function(_qh_static_library name sources)
  if(NOT sources)
    set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    if(NOT EXISTS "${_stub}")
      file(WRITE "${_stub}" "// no sources yet\n")
    endif()
    set(sources "${_stub}")
  endif()
  add_library(${name} STATIC ${sources})
  qh_warnings(${name})
  if(QH_UNITY)
    _qh_unity(${name})
  endif()
endfunction()

# Unity batches for one target.
function(_qh_unity target)
  if(NOT QH_UNITY OR (NOT QH_UNITY_TESTS AND target MATCHES "_tests$"))
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QH_UNITY_BATCH})
  # GCC exempts only the main file from this warning; in a batch every unit is an
  # included file, so a record holding a type of an unnamed namespace trips it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# qh_test_dir(<folder relative to tests/> [WIDGETS] [MOC] LIBS <targets>...)
# One GoogleTest program per test folder, from every .cpp directly in it, run
# under CTest. Its main starts a QCoreApplication; WIDGETS (implied for folders
# named "views" and for "app") starts a QApplication and runs moc.
function(qh_test_dir folder)
  cmake_parse_arguments(ARG "WIDGETS;MOC" "" "LIBS;LABELS" ${ARGN})
  string(REPLACE "/" "_" _id "${folder}")
  set(_dir "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  file(GLOB _src CONFIGURE_DEPENDS "${_dir}/*.cpp" "${_dir}/*.h")
  if(NOT _src)
    return()
  endif()
  get_filename_component(_leaf "${folder}" NAME)
  if(_leaf STREQUAL "views" OR folder STREQUAL "app")
    set(ARG_WIDGETS TRUE)
  endif()
  set(_exe "qh_${_id}_tests")
  add_executable(${_exe} ${_src})
  if(ARG_WIDGETS)
    target_link_libraries(${_exe} PRIVATE qh_test_main_widgets)
    set_target_properties(${_exe} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${_exe} PRIVATE qh_test_main_core)
    set_target_properties(${_exe} PROPERTIES AUTOMOC ${ARG_MOC})
  endif()
  target_link_libraries(${_exe} PRIVATE qh_test_support ${ARG_LIBS} GTest::gmock)
  target_include_directories(${_exe} PRIVATE "${_dir}")
  _qh_reuse_pch(${_exe} tests)
  qh_test_program(${_exe})
  set(_labels "")
  if(ARG_LABELS)
    set(_labels LABELS ${ARG_LABELS})
  endif()
  gtest_discover_tests(${_exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${_id}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300
               ${_labels})
endfunction()
