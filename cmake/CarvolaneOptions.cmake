# Compile options shared by every project target. Third-party headers come in
# through imported targets, which CMake marks as system includes, so the strict
# warnings apply to our own code only.
add_library(carvolane_warnings INTERFACE)
target_compile_options(carvolane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers
  # clang (fuzz preset) has no -Wshadow=local.
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)

# Geometry must give the same bits on every machine and for every worker
# count: no contraction into fused multiply-adds and no fast-math.
add_library(carvolane_fp INTERFACE)
target_compile_options(carvolane_fp INTERFACE -ffp-contract=off -fno-fast-math)

# lld links the many test programs several times faster than the default
# linker, most of all with the sanitizer builds' debug information.
find_program(CARVOLANE_LLD ld.lld)
if(CARVOLANE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(CARVOLANE_SANITIZE)
  add_compile_options(-fsanitize=${CARVOLANE_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CARVOLANE_SANITIZE})
  # GCC 12's flow analysis under the sanitizers reports uninitialised reads
  # inside the standard library (<regex>, <optional>) that do not happen; the
  # release build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(carvolane_warnings INTERFACE -Wno-maybe-uninitialized)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang 14 cannot assemble the function-type check around coroutine
    # frames ("Cannot represent a difference across sections"); GCC has no
    # such check, so the clang build checks no less than GCC's did.
    add_compile_options(-fno-sanitize=function)
    # clang 14 does not name an instrumented build the way GCC and later
    # clang do; the tests read these names to widen their time bounds.
    if(CARVOLANE_SANITIZE MATCHES "address")
      add_compile_definitions(__SANITIZE_ADDRESS__=1)
    endif()
    if(CARVOLANE_SANITIZE MATCHES "thread")
      add_compile_definitions(__SANITIZE_THREAD__=1)
    endif()
  endif()
endif()

# An instrumented test program takes about half a second to start and to
# check for leaks at its end: there the tests of one suite share a process.
if(CARVOLANE_SANITIZE)
  set(per_suite_default ON)
else()
  set(per_suite_default OFF)
endif()
option(CARVOLANE_TESTS_PER_SUITE "One CTest entry per test suite instead of per test" ${per_suite_default})
set(CARVOLANE_SUITE_TIMEOUT 1500 CACHE STRING "Seconds a test suite may take when its tests share a process")
set(CARVOLANE_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/CarvolaneSuiteTests.cmake")

# carvolane_target_paths(<target> PRIVATE|INTERFACE <NAME> <path> [<NAME> <path>...])
# Gives <target>'s sources the macro NAME for a path of the source or build
# tree (generator expressions allowed). The paths stay off the compile lines:
# each NAME names a character array defined in one small generated source, so a
# fresh clone of the same commit in another folder reuses the compiler cache
# for every other file. NAME is not a string literal: use std::string(NAME) or
# QString::fromUtf8(NAME) to join it with text.
function(carvolane_target_paths target scope)
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "carvolane_target_paths(${target}): give NAME path pairs")
  endif()
  get_property(serial TARGET ${target} PROPERTY CARVOLANE_PATH_SERIAL)
  if(NOT serial)
    set(serial 0)
  endif()
  math(EXPR next "${serial} + 1")
  set_property(TARGET ${target} PROPERTY CARVOLANE_PATH_SERIAL ${next})
  string(MAKE_C_IDENTIFIER "${target}_${serial}" id)
  set(declarations "#pragma once\n")
  set(definitions "")
  while(args)
    list(POP_FRONT args name value)
    string(APPEND declarations
      "extern \"C\" const char carvolane_path_${id}_${name}[];\n#define ${name} carvolane_path_${id}_${name}\n")
    string(APPEND definitions
      "extern \"C\" const char carvolane_path_${id}_${name}[];\nextern \"C\" const char carvolane_path_${id}_${name}[] = \"${value}\";\n")
  endwhile()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/carvolane_paths")
  file(GENERATE OUTPUT "${dir}/${id}.hpp" CONTENT "${declarations}")
  file(GENERATE OUTPUT "${dir}/${id}.cpp" CONTENT "${definitions}")
  target_sources(${target} ${scope} "${dir}/${id}.cpp")
  target_compile_options(${target} ${scope} "SHELL:-include ${dir}/${id}.hpp")
endfunction()

# Test programs spend much of their compile time on the same headers
# (GoogleTest, Qt, the standard library, the engine's and application's own)
# and on the same template code, once for every file: their files are
# compiled in groups, a group as one translation unit. CMake's own unity build
# names the files by absolute path, which would make every group compile anew
# in each clone of the tree; these groups name them relative to the
# generated file.
option(CARVOLANE_UNITY_TESTS "Compile the files of each test program in groups" ON)
set(CARVOLANE_UNITY_GROUP_SIZE 8 CACHE STRING "Most files of a test program compiled as one unit")
# The engine core and the application library spend their compile time the
# same way (Qt's headers alone cost a second or more in every widget file):
# grouped, the cold build of both takes about half the processor time.
option(CARVOLANE_UNITY_LIBRARIES "Compile the files of the engine core and the application library in groups" ON)
# A library's groups are twice a test program's: two groups of the
# application compiled as one took a fifth less processor time than apart,
# and the library has enough groups left to keep every core busy.
set(CARVOLANE_UNITY_LIBRARY_GROUP_SIZE 16 CACHE STRING "Most files of the engine core or the application library compiled as one unit")

# The names a file declares on its unindented lines: helpers in unnamed
# namespaces, file constants, fixtures and macros. Two files that share one
# go to different groups, where the helpers would otherwise clash or, worse,
# quietly overload each other. Tests may share suite names, so TEST lines
# count for nothing; a name that is not really file-level only makes a group
# smaller.
function(carvolane_file_level_names file out)
  file(STRINGS "${file}" lines REGEX "^[A-Za-z_#]")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(TEST|TYPED_TEST|INSTANTIATE_|REGISTER_|namespace|extern|template|static_assert|#include|#if|#el|#endif|#pragma|#undef|using namespace)")
      continue()
    endif()
    if(line MATCHES "^#define +([A-Za-z0-9_]+)")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^using +([A-Za-z0-9_]+) *=")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^using ")
      # A using-declaration may be repeated.
    elseif(line MATCHES "^(struct|class|union|enum|enum class|enum struct) +([A-Za-z0-9_]+)")
      list(APPEND names "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^([A-Z0-9_]+\\( *[A-Za-z0-9_]+)")
      # A macro that defines something named by its first argument (MATCHER_P).
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[^(={;[]*[^A-Za-z0-9_:~(={;[]([A-Za-z0-9_:~]+) *[(={;[]")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# carvolane_unity_sources(<target> <files...>)
# Compiles the given C++ files of <target> (already among its sources) in
# groups. The files stay sources of the target, for AUTOMOC and IDEs, but are
# compiled only through their group. A file with the source property
# CARVOLANE_UNITY_ALONE is compiled by itself.
function(carvolane_unity_sources target)
  if(NOT CARVOLANE_UNITY_TESTS)
    return()
  endif()
  carvolane_group_sources(${target} ${ARGN})
endfunction()

# carvolane_unity_library(<target>)
# Groups every C++ source of a library target, called in the folder that
# created it (source properties belong to that folder) after all its folders
# have added their files.
function(carvolane_unity_library target)
  if(NOT CARVOLANE_UNITY_LIBRARIES)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  carvolane_group_sources(${target} USES ${sources})
endfunction()

# carvolane_source_options(<files...>)
# A file's CARVOLANE_UNITY_CLASS_OPTIONS are compile options it shares with a
# class of files (a looser optimisation, say); grouped files keep them through
# their group, which holds only files of one class. This gives them to the
# files that compile on their own.
function(carvolane_source_options)
  foreach(file IN LISTS ARGN)
    get_source_file_property(class "${file}" CARVOLANE_UNITY_CLASS_OPTIONS)
    get_source_file_property(header_only "${file}" HEADER_FILE_ONLY)
    if(class AND NOT header_only)
      set_property(SOURCE "${file}" APPEND PROPERTY COMPILE_OPTIONS ${class})
    endif()
  endforeach()
endfunction()

# Sets <out> ON when any of the names occurs in <text>, as a word or inside
# one (a false match only makes a group smaller).
function(carvolane_text_names_any text out)
  foreach(name IN LISTS ARGN)
    string(FIND "${text}" "${name}" at)
    if(at GREATER -1)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The grouping itself, for the two functions above. With USES, a file also
# stays out of a group where its file-level names appear anywhere in another
# file's text, or the group's names in its own: library files call helpers
# declared in headers by names that another file's unnamed namespace may
# declare too, and in one unit the two would meet. A file-level using-directive
# would reach every later file of its group, so such a file is not grouped.
function(carvolane_group_sources target)
  set(uses OFF)
  set(group_size ${CARVOLANE_UNITY_GROUP_SIZE})
  if(ARGV1 STREQUAL "USES")
    set(uses ON)
    set(group_size ${CARVOLANE_UNITY_LIBRARY_GROUP_SIZE})
    list(REMOVE_AT ARGN 0)
  endif()
  set(files "")
  foreach(file IN LISTS ARGN)
    get_source_file_property(alone "${file}" CARVOLANE_UNITY_ALONE)
    # A file's own compile settings would be lost inside a group.
    foreach(setting COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
      get_source_file_property(own "${file}" ${setting})
      if(own)
        set(alone ON)
      endif()
    endforeach()
    if(file MATCHES "\\.cpp$" AND NOT alone)
      cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
      if(uses)
        file(STRINGS "${file}" directives REGEX "^using namespace ")
        if(directives)
          continue()
        endif()
      endif()
      list(APPEND files "${file}")
    endif()
  endforeach()
  list(LENGTH files count)
  if(count LESS 2)
    return()
  endif()
  # Each file joins the first group of its class that has room and none of
  # its names.
  set(groups 0)
  foreach(file IN LISTS files)
    carvolane_file_level_names("${file}" names)
    get_source_file_property(class "${file}" CARVOLANE_UNITY_CLASS_OPTIONS)
    if(NOT class)
      set(class "")
    endif()
    if(uses)
      file(READ "${file}" text)
    endif()
    set(chosen -1)
    if(groups GREATER 0)
      math(EXPR last "${groups} - 1")
      foreach(group RANGE ${last})
        list(LENGTH group_${group}_files size)
        if(size GREATER_EQUAL group_size OR NOT group_${group}_class STREQUAL class)
          continue()
        endif()
        set(clash OFF)
        foreach(name IN LISTS names)
          if(name IN_LIST group_${group}_names)
            set(clash ON)
            break()
          endif()
        endforeach()
        if(uses AND NOT clash)
          carvolane_text_names_any("${group_${group}_text}" clash ${names})
        endif()
        if(uses AND NOT clash)
          carvolane_text_names_any("${text}" clash ${group_${group}_names})
        endif()
        if(NOT clash)
          set(chosen ${group})
          break()
        endif()
      endforeach()
    endif()
    if(chosen EQUAL -1)
      set(chosen ${groups})
      math(EXPR groups "${groups} + 1")
      set(group_${chosen}_files "")
      set(group_${chosen}_names "")
      set(group_${chosen}_text "")
      set(group_${chosen}_class "${class}")
    endif()
    list(APPEND group_${chosen}_files "${file}")
    list(APPEND group_${chosen}_names ${names})
    if(uses)
      string(APPEND group_${chosen}_text "${text}")
    endif()
  endforeach()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/carvolane_unity")
  set(grouped "")
  set(outputs "")
  math(EXPR last "${groups} - 1")
  foreach(group RANGE ${last})
    list(LENGTH group_${group}_files size)
    if(size LESS 2)
      continue()
    endif()
    set(content "")
    foreach(file IN LISTS group_${group}_files)
      file(RELATIVE_PATH relative "${dir}" "${file}")
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    set(output "${dir}/${target}_${group}.cpp")
    # Written only when it changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT "${output}" CONTENT "${content}" @ONLY)
    if(group_${group}_class)
      set_source_files_properties("${output}" PROPERTIES COMPILE_OPTIONS "${group_${group}_class}")
    endif()
    list(APPEND outputs "${output}")
    list(APPEND grouped ${group_${group}_files})
  endforeach()
  if(grouped)
    set_source_files_properties(${grouped} PROPERTIES HEADER_FILE_ONLY ON)
    # GCC exempts the main file from this warning, since its types with
    # internal linkage cannot be defined twice; in a group the test files are
    # included files, though they are just as much main files.
    set_property(SOURCE ${outputs} APPEND PROPERTY
      COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
    target_sources(${target} PRIVATE ${outputs})
  endif()
endfunction()

# Test code is compiled for a short compile rather than for speed: it runs
# for moments, while the engine and the application it tests keep the build's
# own optimisation. Debug builds keep theirs.
set(CARVOLANE_TEST_OPTIMIZATION "-O0" CACHE STRING "Optimisation of the test programs' own code (empty: the build's)")

# carvolane_test_program(<target> <files...>)
# The compile settings of a test program's own files: grouped, and optimised
# as CARVOLANE_TEST_OPTIMIZATION says.
function(carvolane_test_program target)
  carvolane_unity_sources(${target} ${ARGN})
  if(CARVOLANE_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${CARVOLANE_TEST_OPTIMIZATION}>")
  endif()
endfunction()

# carvolane_test_stage(<target> <label> <out>)
# The stage of ./scripts/test that builds and runs a test program: "sanitize"
# for the engine's suites (label engine) and the application's logic suites
# (CARVOLANE_APP_LOGIC_SUITES), "release" for every other, "both" for the few
# that run in each (CARVOLANE_BOTH_STAGES_SUITES). A build that serves
# the other stage (CARVOLANE_TEST_STAGE) leaves the program out of its default
# target, so each suite is compiled and run once.
function(carvolane_test_stage target label out)
  if(target IN_LIST CARVOLANE_BOTH_STAGES_SUITES)
    set(${out} both PARENT_SCOPE)
    return()
  endif()
  if(label STREQUAL "engine" OR target IN_LIST CARVOLANE_APP_LOGIC_SUITES)
    set(stage sanitize)
  else()
    set(stage release)
  endif()
  if(CARVOLANE_TEST_STAGE AND NOT CARVOLANE_TEST_STAGE STREQUAL stage)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set(${out} ${stage} PARENT_SCOPE)
endfunction()

# carvolane_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                    [SERIAL] [LOCK <resource>] [QT] [ISOLATED] [SPLIT <suites...>]
#                    [LINK_FIRST <libraries...>])
# One GoogleTest executable; every TEST becomes its own CTest entry, or with
# CARVOLANE_TESTS_PER_SUITE every test suite (ISOLATED keeps one process per
# test for executables whose tests share process-wide state; SPLIT does so
# for the suites named, whose tests together take longer than one entry
# should on two cores under the sanitizers). SERIAL
# keeps the executable's tests from running at the same time as each other;
# LOCK keeps them from running at the same time as any test of another
# executable that names the same resource.
# QT gives the executable a main() that creates a QApplication first; DISPLAY
# one that runs on a real display (the OpenGL tests' main: xvfb-run when there
# is none), one such executable at a time.
function(carvolane_add_test name)
  cmake_parse_arguments(T "SERIAL;QT;DISPLAY;ISOLATED" "LOCK" "SOURCES;LIBS;LABELS;SPLIT;LINK_FIRST" ${ARGN})
  # The discovered tests' properties are written out as a flat list, so one
  # label per executable is all that survives.
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "carvolane_add_test(${name}): give one label")
  endif()
  set(lock "")
  if(T_DISPLAY)
    set(lock RESOURCE_LOCK gl_display)
  elseif(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  elseif(T_SERIAL)
    set(lock RESOURCE_LOCK ${name})
  endif()
  add_executable(${name} ${T_SOURCES})
  carvolane_test_program(${name} ${T_SOURCES})
  if(T_LABELS STREQUAL "engine")
    set_property(GLOBAL APPEND PROPERTY CARVOLANE_ENGINE_SUITES ${name})
  endif()
  # What CTest sees as the label is the stage: the stages select by it.
  carvolane_test_stage(${name} "${T_LABELS}" stage)
  set(T_LABELS ${stage})
  if(T_DISPLAY)
    set(test_main carvolane_gl_test_main)
  elseif(T_QT)
    set(test_main carvolane_qt_test_main)
  else()
    set(test_main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest ${test_main}
                        GTest::gmock carvolane_warnings)
  # An inline function or template the engine does not inline (under ASan
  # clang leaves many out of line) is defined again in every test file that
  # uses it, and the linker keeps the copy it meets first: the test's, at the
  # test code's -O0. The engine's geometry then ran its hottest helpers
  # unoptimised, several times slower. Its objects come first, so the
  # engine's own copies are the ones kept; LINK_FIRST names other libraries
  # whose copies must win the same way.
  set(first ${T_LINK_FIRST})
  if("carvolane_engine_core" IN_LIST T_LIBS)
    list(APPEND first carvolane_engine_core)
  endif()
  if(CARVOLANE_TEST_OPTIMIZATION)
    foreach(library IN LISTS first)
      target_link_options(${name} PRIVATE
        "LINKER:--whole-archive,$<TARGET_FILE:${library}>,--no-whole-archive")
    endforeach()
  endif()
  carvolane_target_paths(${name} PRIVATE CARVOLANE_TEST_DATA_DIR "${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(CARVOLANE_TESTS_PER_SUITE AND NOT T_ISOLATED)
    carvolane_discover_suites(${name} "${T_LABELS}" "${lock}" "${T_SPLIT}")
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
      PROPERTIES LABELS "${T_LABELS}" ${lock}
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES)
  endif()
endfunction()

# One CTest entry per test suite of the executable, written when it links;
# an executable this build did not link has no entries.
function(carvolane_discover_suites name label lock split)
  set(lock_name "")
  if(lock)
    list(GET lock 1 lock_name)
  endif()
  # A list would come apart on the command line; suite names have no commas.
  string(REPLACE ";" "," split "${split}")
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "EXE=$<TARGET_FILE:${name}>" -D "NAME=${name}" -D "OUT=${listed}"
            -D "WORKDIR=${CMAKE_CURRENT_SOURCE_DIR}" -D "LABEL=${label}" -D "LOCK=${lock_name}"
            -D "TIMEOUT=${CARVOLANE_SUITE_TIMEOUT}" -D "SPLIT=${split}"
            -P "${CARVOLANE_SUITE_TESTS_SCRIPT}"
    BYPRODUCTS "${listed}"
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${include_file}" "if(EXISTS \"${listed}\")\n  include(\"${listed}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Adds every subfolder of <dir> that has a CMakeLists.txt, so each subsystem
# owns its own build file. A folder without one only groups others (a layer of
# the tests or benchmarks, the engine's cam/): its subfolders are looked at.
function(carvolane_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    elseif(IS_DIRECTORY "${child}")
      carvolane_add_subfolders("${child}")
    endif()
  endforeach()
endfunction()
