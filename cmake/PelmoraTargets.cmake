# Shared settings for every target of the project.

# Compile options for the project's own code.
function(pelmora_apply_settings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-qual
    -Werror=switch -Werror=return-type)
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING)
  if(PELMORA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Precompiled headers: the heavy headers every translation unit of a target pulls in.
set(PELMORA_PCH_CORE <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QObject>
    <QCoro/QCoroTask> <nlohmann/json.hpp> <functional> <memory> <optional> <string> <vector>)

function(pelmora_pch target)
  target_precompile_headers(${target} PRIVATE ${PELMORA_PCH_CORE} ${ARGN})
endfunction()

# A static library for one area of the core: every .cpp of the folder, so new files need no edit here.
# EXCLUDE names files (without extension) that another target of the same folder builds.
function(pelmora_core_library target dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  foreach(_name ${ARG_EXCLUDE})
    list(FILTER _sources EXCLUDE REGEX "/${_name}\\.(cpp|h)$")
  endforeach()
  if(NOT _sources)
    # A folder whose files are all built elsewhere so far: an empty library keeps the links of its users.
    set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
    file(CONFIGURE OUTPUT "${_empty}" CONTENT "// ${target} has no sources of its own yet.\n")
    set(_sources "${_empty}")
  endif()
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/core/src")
  pelmora_apply_settings(${target})
  pelmora_pch(${target})
endfunction()

# One test executable per area: every *_test.cpp of the folder, registered with CTest test by test.
function(pelmora_test target dir)
  cmake_parse_arguments(ARG "GUI" "LABEL" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  add_executable(${target} ${_sources})
  if(ARG_GUI)
    set(_main pelmora_test_gui_main)
  else()
    set(_main pelmora_test_main)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} ${_main} pelmora_test_support GTest::gmock GTest::gtest)
  pelmora_apply_settings(${target})
  pelmora_pch(${target} <gtest/gtest.h>)
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${target})
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
