# Shared settings for every target of the project.

# Compile options for the project's own code.
function(pelmora_apply_settings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-qual
    -Werror=switch -Werror=return-type
    # In a unity build every source is an included file, where GCC takes file-local types for header ones.
    -Wno-subobject-linkage)
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING)
  if(PELMORA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A static QML module registers its types from a generated file that no code of ours calls, so the linker
# would leave it out of the programs that use the module and QML would not know its types. Every program
# that links the module is made to ask for the registration function, which pulls that file in.
function(pelmora_qml_link_types target)
  get_target_property(_uri ${target} QT_QML_MODULE_URI)
  string(REPLACE "." "_" _name "qml_register_types_${_uri}")
  string(LENGTH "${_name}" _length)
  target_link_options(${target} INTERFACE "LINKER:--undefined=_Z${_length}${_name}v")
endfunction()

# qmlcachegen compiles a QML module's files when the module is built, so a file that does not compile
# fails the build, and the files load from byte code. Its C++ for bindings is left out: it cost 5 to 14 %
# of the whole build's compile time, and where Qt 6.4 cannot compile a binding it falls back silently, so
# it failed nothing the byte code passes (the module's <target>_qmllint target checks the types). The
# code it writes is not ours: it may shadow names, which the project's warnings would fail; and each file
# starts with the same QML headers, which cost far more than its own code, so one translation unit per
# module includes them all (each file's names sit in a namespace of its own). Call after the module's
# QML files are added; it also links the module's types (pelmora_qml_link_types).
function(pelmora_qml_cachegen target)
  pelmora_qml_link_types(${target})
  set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
  get_target_property(_sources ${target} SOURCES)
  list(FILTER _sources INCLUDE REGEX "/\\.rcc/qmlcache/${target}_.*_(qml|js|mjs)\\.cpp$")
  if(NOT _sources)
    return()
  endif()
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set(_batch "${_binary_dir}/${target}_qmlcache_batch.cpp")
  set(_content "// The code qmlcachegen writes for the module's QML files, compiled as one unit.\n")
  foreach(_file IN LISTS _sources)
    string(APPEND _content "#include \"${_file}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT "${_batch}" CONTENT "${_content}")
  set_source_files_properties(${_sources} TARGET_DIRECTORY ${target} PROPERTIES GENERATED ON
    HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE "${_batch}")
  set_source_files_properties("${_batch}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
    SKIP_AUTOGEN ON OBJECT_DEPENDS "${_sources}" COMPILE_OPTIONS "-Wno-shadow=local;-Wno-shadow=compatible-local")
endfunction()

# moc runs only for targets whose sources declare meta-objects; scanning here keeps that true as files
# gain or lose them, without an AUTOMOC pass over every target.
# Each header's moc output is included at the end of a source of its folder (tools/check_moc_includes.py,
# run as the test moc_includes), so it compiles inside a unity batch and AUTOMOC's own unit stays empty.
function(pelmora_automoc target)
  get_target_property(_sources ${target} SOURCES)
  foreach(_source ${_sources})
    if(NOT IS_ABSOLUTE "${_source}")
      get_target_property(_dir ${target} SOURCE_DIR)
      set(_source "${_dir}/${_source}")
    endif()
    if(EXISTS "${_source}")
      file(STRINGS "${_source}" _hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|QML_ELEMENT|QML_SINGLETON" LIMIT_COUNT 1)
      if(_hits)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
        return()
      endif()
    endif()
  endforeach()
endfunction()

# Precompiled headers: the heavy headers every translation unit pulls in, built once for the libraries and
# once for the test executables (position-independent code differs between the two, so one cannot serve
# both) and reused by every target of each kind.
set(PELMORA_PCH_CORE <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QObject>
    <QCoro/QCoroTask> <nlohmann/json.hpp> <functional> <memory> <optional> <string> <vector>)

set(_pch_stub "${CMAKE_BINARY_DIR}/pelmora_pch_stub.cpp")
file(CONFIGURE OUTPUT "${_pch_stub}" CONTENT "// Holds the precompiled header that the project's libraries share.\n")
add_library(pelmora_pch_library STATIC "${_pch_stub}")
target_link_libraries(pelmora_pch_library PRIVATE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
pelmora_apply_settings(pelmora_pch_library)
target_precompile_headers(pelmora_pch_library PRIVATE ${PELMORA_PCH_CORE})

function(pelmora_pch target)
  target_precompile_headers(${target} REUSE_FROM pelmora_pch_library)
endfunction()

# The test executables' and fuzz harnesses' own code, with their precompiled headers, may compile with
# clang in a GCC build (PELMORA_TEST_CODE_COMPILER): tools/clang_launcher, in front of the build's own
# launcher, turns each GCC command into clang's. Linking stays with the build's compiler, so the
# sanitizer's runtime is the libraries'.
set(PELMORA_TEST_CODE_LAUNCHER)
if(PELMORA_TEST_CODE_COMPILER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(STATUS "The build's compiler is clang: PELMORA_TEST_CODE_COMPILER has nothing to change")
elseif(PELMORA_TEST_CODE_COMPILER)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "PELMORA_TEST_CODE_COMPILER maps GCC's commands to clang's; the build's compiler is "
      "${CMAKE_CXX_COMPILER_ID}: leave it empty")
  endif()
  set(_names "${PELMORA_TEST_CODE_COMPILER}")
  if(PELMORA_TEST_CODE_COMPILER STREQUAL "clang++")
    list(APPEND _names clang++-16 clang++-15 clang++-14)
  endif()
  find_program(PELMORA_TEST_CODE_CXX NAMES ${_names} NO_CACHE)
  if(NOT PELMORA_TEST_CODE_CXX)
    message(FATAL_ERROR "PELMORA_TEST_CODE_COMPILER: ${PELMORA_TEST_CODE_COMPILER} is not installed (tools/setup)")
  endif()
  execute_process(COMMAND "${PELMORA_TEST_CODE_CXX}" --version OUTPUT_VARIABLE _version ERROR_QUIET)
  if(NOT _version MATCHES "clang version ([0-9]+)")
    message(FATAL_ERROR "PELMORA_TEST_CODE_COMPILER: ${PELMORA_TEST_CODE_CXX} is not clang")
  endif()
  if(CMAKE_MATCH_1 LESS 14)
    message(FATAL_ERROR "PELMORA_TEST_CODE_COMPILER: ${PELMORA_TEST_CODE_CXX} is clang ${CMAKE_MATCH_1}; 14 or later is needed")
  endif()
  set(PELMORA_TEST_CODE_LAUNCHER "${PROJECT_SOURCE_DIR}/tools/clang_launcher" "${PELMORA_TEST_CODE_CXX}"
    ${CMAKE_CXX_COMPILER_LAUNCHER} --)
  message(STATUS "The tests' own code compiles with ${PELMORA_TEST_CODE_CXX}")
endif()

function(pelmora_test_code_compiler target)
  if(PELMORA_TEST_CODE_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${PELMORA_TEST_CODE_LAUNCHER}")
  endif()
endfunction()

if(PELMORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  set(_pch_test_stub "${CMAKE_BINARY_DIR}/pelmora_pch_test_stub.cpp")
  file(CONFIGURE OUTPUT "${_pch_test_stub}"
    CONTENT "// Holds the precompiled header that the test executables share.\nint main() { return 0; }\n")
  add_executable(pelmora_pch_test "${_pch_test_stub}")
  target_link_libraries(pelmora_pch_test PRIVATE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json
    GTest::gmock GTest::gtest)
  pelmora_apply_settings(pelmora_pch_test)
  target_compile_options(pelmora_pch_test PRIVATE ${PELMORA_TEST_CODE_FLAGS})
  target_precompile_headers(pelmora_pch_test PRIVATE ${PELMORA_PCH_CORE} <gtest/gtest.h>)
  pelmora_test_code_compiler(pelmora_pch_test)
endif()

# The test executables' own sources: the shared test precompiled header, the flags their code compiles
# with (PELMORA_TEST_CODE_FLAGS comes after the build type's, so an -O level there wins) and its compiler.
function(pelmora_test_code target)
  target_compile_options(${target} PRIVATE ${PELMORA_TEST_CODE_FLAGS})
  target_precompile_headers(${target} REUSE_FROM pelmora_pch_test)
  pelmora_test_code_compiler(${target})
endfunction()

# The tests' support code outside the test executables (the loopback server, the helper processes they
# start, the fuzz harnesses' replay main): the tests' flags and compiler, as their own code, without the
# tests' precompiled header (the static libraries among them are position-independent, which it is not,
# and in the helpers GoogleTest's namespace `testing` would clash with the project's own). Code that reads
# `__SANITIZE_ADDRESS__` does not belong here: built this way it never sees it.
function(pelmora_test_support_code target)
  target_compile_options(${target} PRIVATE ${PELMORA_TEST_CODE_FLAGS})
  pelmora_test_code_compiler(${target})
endfunction()

# A static library for one area of the core: every .cpp of the folder, so new files need no edit here.
# One static library per area, from the files directly in each folder given.
function(pelmora_core_library target)
  # EXCLUDE names files (without folder) of the folders that another library builds.
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(_sources)
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB _dir_sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    foreach(_excluded IN LISTS ARG_EXCLUDE)
      list(FILTER _dir_sources EXCLUDE REGEX "/${_excluded}$")
    endforeach()
    list(APPEND _sources ${_dir_sources})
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
  pelmora_automoc(${target})
endfunction()

# One test executable per area: every *_test.cpp of the folder. CTest runs it as a few processes rather than
# one per test (each start brings up Qt under AddressSanitizer, often a QML engine): GoogleTest's own sharding
# splits its tests into SHARDS CTest tests <target>.shard<i>of<n> (default 1), each of which runs every n-th
# test. `<target> --gtest_filter=Suite.Name` runs one test.
#   SHARDS <n>                         how many processes share the tests; keep each to a few seconds up to
#                                      about half a minute
#   LOCK <name> LOCKED <gtest filter>  the tests of the filter run as one more CTest test, <target>.locked,
#                                      that holds the CTest resource lock <name> (a fixed port they bind)
#   ISOLATED <gtest filter>            the tests of the filter run one process each, CTest test by test, for
#                                      the few that need a process of their own
#   KEYRING                            one CTest test that runs the whole executable against a fresh GNOME
#                                      Keyring on a private session bus (run_with_keyring.sh), with TIMEOUT
#                                      and the resource locks LOCKS
function(pelmora_test target dir)
  cmake_parse_arguments(ARG "GUI;KEYRING" "LABEL;LOCK;LOCKED;ISOLATED;SHARDS;TIMEOUT" "LIBS;LOCKS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  add_executable(${target} ${_sources})
  if(ARG_GUI)
    set(_main pelmora_test_gui_main)
  else()
    set(_main pelmora_test_main)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} ${_main} pelmora_test_support GTest::gmock GTest::gtest)
  pelmora_apply_settings(${target})
  pelmora_test_code(${target})
  pelmora_automoc(${target})
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${target})
  endif()
  set(_properties LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RESOURCE_GROUPS "cores:1")
  if(ARG_KEYRING)
    add_test(NAME ${target}.keyring
      COMMAND sh "${PROJECT_SOURCE_DIR}/app/tests/keychain/run_with_keyring.sh" keyring $<TARGET_FILE:${target}>
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(${target}.keyring PROPERTIES ${_properties}
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    if(ARG_TIMEOUT)
      set_tests_properties(${target}.keyring PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(ARG_LOCKS)
      set_tests_properties(${target}.keyring PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
    endif()
    return()
  endif()

  # The shards take every test that no other form below claims.
  set(_claimed)
  if(ARG_ISOLATED)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      TEST_FILTER "${ARG_ISOLATED}"
      PROPERTIES ${_properties}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    list(APPEND _claimed "${ARG_ISOLATED}")
  endif()
  if(ARG_LOCK)
    if(ARG_ISOLATED)
      set(_locked "${ARG_LOCKED}-${ARG_ISOLATED}")
    else()
      set(_locked "${ARG_LOCKED}")
    endif()
    add_test(NAME ${target}.locked COMMAND ${target} "--gtest_filter=${_locked}"
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(${target}.locked PROPERTIES ${_properties} RESOURCE_LOCK ${ARG_LOCK})
    list(APPEND _claimed "${ARG_LOCKED}")
  endif()
  if(_claimed)
    list(JOIN _claimed ":" _claimed)
    set(_filter "--gtest_filter=-${_claimed}")
  else()
    set(_filter)
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  foreach(_index RANGE 1 ${ARG_SHARDS})
    set(_name ${target}.shard${_index}of${ARG_SHARDS})
    math(EXPR _shard "${_index} - 1")
    add_test(NAME ${_name} COMMAND ${target} ${_filter} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(${_name} PROPERTIES ${_properties})
    # Appended, so the platform above stays.
    set_property(TEST ${_name} APPEND PROPERTY ENVIRONMENT
      "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${_shard}")
  endforeach()
endfunction()
