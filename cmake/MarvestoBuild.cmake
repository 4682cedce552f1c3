# Build conventions shared by every target of the project.

# ccache, when installed. Precompiled headers need the pch sloppiness to hit.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(MARVESTO_CCACHE_SETTINGS CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${MARVESTO_CCACHE_SETTINGS} ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# Clang's precompiled header is used the way GCC's is: "-include <header>",
# which finds <header>.pch beside it. CMake's default passes both paths behind
# -Xclang, where ccache does not make them relative to CCACHE_BASEDIR, so every
# unit's cache key would name the build folder.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()

include(MarvestoUnity)

add_compile_options(-Wall -Wextra)
add_compile_definitions(QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)

if(MARVESTO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Whatever the compiler: tests that measure time or heap loosen their bounds.
  add_compile_definitions(MARVESTO_SANITIZED)
  # The sanitizer build is the test build: its reports need function names and
  # lines, which line tables give at a fraction of the compile, link and disk
  # cost of full debug information (debug in a RelWithDebInfo build).
  add_compile_options(-g1)
endif()

# LLVM's linker, where installed, links the large test executables several
# times faster than the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld MARVESTO_HAVE_LLD)
if(MARVESTO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(MARVESTO_PCH_HEADERS
    <QString> <QByteArray> <QVariant> <QVariantMap> <QVariantList> <QDateTime> <QObject>
    <QStringList> <QHash> <QMap> <QList> <QDebug>
    <memory> <functional> <optional> <string> <vector> <map> <algorithm>)

# marvesto_use_pch(target): precompiled Qt and standard headers, compiled once
# for the whole build and reused by every target (one header per target costs a
# compile and 150 MB each). The donor is made at first use, after the global
# options above, so its flags are the ones every target shares; -Winvalid-pch
# says so should a target's flags ever make the header unusable.
function(marvesto_use_pch target)
  if(NOT TARGET marvesto_pch)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/marvesto_pch.cpp CONTENT "// The shared precompiled header's own unit.\n")
    add_library(marvesto_pch OBJECT ${PROJECT_BINARY_DIR}/marvesto_pch.cpp)
    target_link_libraries(marvesto_pch PRIVATE Qt6::Core)
    target_precompile_headers(marvesto_pch PRIVATE ${MARVESTO_PCH_HEADERS})
    _marvesto_pch_launcher(marvesto_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM marvesto_pch)
  target_compile_options(${target} PRIVATE -Winvalid-pch)
  _marvesto_pch_launcher(${target})
endfunction()

# The header's bytes name the folder it was built in, so they differ in every
# clone of the tree, and so would the cache entry of every unit using it. It is
# made of the fixed header list above and the shared flags, and each unit's
# entry still lists the installed headers it reads, so ccache leaves the header
# itself out of what an entry is checked against. The header is compiled afresh
# in each build folder: its own command names that folder.
function(_marvesto_pch_launcher target)
  if(CCACHE_PROGRAM)
    # ccache names the file as the compile command does, relative to the base
    # folder when it is inside: both forms are listed.
    get_target_property(donor_dir marvesto_pch BINARY_DIR)
    set(pch ${donor_dir}/CMakeFiles/marvesto_pch.dir/cmake_pch.hxx${CMAKE_PCH_EXTENSION})
    file(RELATIVE_PATH relative_pch ${PROJECT_BINARY_DIR} ${pch})
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
        "${CMAKE_COMMAND};-E;env;${MARVESTO_CCACHE_SETTINGS};CCACHE_IGNOREHEADERS=${pch}:${relative_pch};${CCACHE_PROGRAM}")
  endif()
endfunction()

# marvesto_subsystem(name [SHARED] DEPS ... [EXCLUDE_DIRS ...]): one library per
# source folder, all sources of the folder (and its sub-folders, except those
# named in EXCLUDE_DIRS, which are libraries of their own) included. Headers are
# included as "<folder>/<Header>.h" from src/. The sources are compiled a few at
# a time in one unit (MARVESTO_UNITY_LIBS), so a helper in a source file's
# anonymous namespace needs a name of its own within the library; a file that
# keeps a common one is marked SKIP_UNITY_BUILD_INCLUSION in its folder.
function(marvesto_subsystem name)
  cmake_parse_arguments(ARG "SHARED" "OUTPUT_NAME" "DEPS;PRIVATE_DEPS;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(dir ${ARG_EXCLUDE_DIRS})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default)
  else()
    add_library(${name} STATIC ${sources})
  endif()
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  marvesto_use_pch(${name})
  if(MARVESTO_UNITY_LIBS)
    marvesto_unity(${name} 8)
  endif()
endfunction()

# marvesto_test(name DEPS ...): one GoogleTest executable per subsystem, built
# from every *.cpp of tests/<name>/ and registered with CTest. The test sources
# are compiled a few at a time in one translation unit (a unity build): most of
# a test file's compile time is the headers it shares with its neighbours. So
# helpers in a test file's anonymous namespace need names of their own within
# the folder, or go into the folder's shared test header.
# Each GoogleTest suite is one CTest test (see MarvestoTestSuites.cmake).
# LOCKED <gtest filter> <lock>: the suites of the tests the filter names run
# under a CTest RESOURCE_LOCK of that name (a fixed port), the others as usual.
function(marvesto_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LOCKED" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target test_${name})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} marvesto_testsupport GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
      MARVESTO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
      MARVESTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  marvesto_use_pch(${target})
  if(MARVESTO_UNITY_TESTS)
    marvesto_unity(${target} 10)
    # Inside a unity unit GCC takes each test file for a header and warns of
    # fixtures in anonymous namespaces; in a test file of its own that is fine.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # One CTest test per GoogleTest suite, listed after each link.
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(lock_filter "")
  set(lock "")
  if(ARG_LOCKED)
    list(GET ARG_LOCKED 0 lock_filter)
    list(GET ARG_LOCKED 1 lock)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND}
          -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
          -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
          -D "CTEST_FILE=${suites_file}"
          -D "ENVIRONMENT=QT_QPA_PLATFORM=offscreen|MARVESTO_TEST_ARTIFACTS=${PROJECT_BINARY_DIR}/test-artifacts"
          -D "LOCK_FILTER=${lock_filter}"
          -D "LOCK=${lock}"
          -P ${PROJECT_SOURCE_DIR}/cmake/MarvestoTestSuites.cmake
      BYPRODUCTS ${suites_file}
      VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE ${include_file}
      "if(EXISTS [==[${suites_file}]==])\n"
      "  include([==[${suites_file}]==])\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# marvesto_interface_bundle(target bundle): compiles the interface files of
# data/ui/<bundle>/ and the images of data/images/<bundle>/ into the target's
# resources, as ":/ui/<bundle>/<Name>.ui" and ":/images/<bundle>/<name>.<ext>"
# (images and ".pol" artwork sets),
# where platform::gui finds them by name.
function(marvesto_interface_bundle target bundle)
  foreach(kind ui images)
    file(GLOB files CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/data/${kind}/${bundle}/*.ui
         ${PROJECT_SOURCE_DIR}/data/${kind}/${bundle}/*.png
         ${PROJECT_SOURCE_DIR}/data/${kind}/${bundle}/*.svg
         ${PROJECT_SOURCE_DIR}/data/${kind}/${bundle}/*.pol)
    if(files)
      list(SORT files)
      # Forms are loaded at run time, never compiled into classes.
      set_source_files_properties(${files} PROPERTIES SKIP_AUTOGEN ON)
      qt_add_resources(${target} "marvesto_${kind}_${bundle}"
          PREFIX "/${kind}/${bundle}"
          BASE ${PROJECT_SOURCE_DIR}/data/${kind}/${bundle}
          FILES ${files})
    endif()
  endforeach()
endfunction()
