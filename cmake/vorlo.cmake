# Build conventions shared by every package directory under src/.
#
#   vorlo_library(NAME <name> [DEPS <targets>...] [TEST_DEPS <targets>...] [SOURCES <extra>...]
#                 [TEST_GROUP <layer>] [UNITY_BATCH <files>] [PCH http])
#
# builds the static library vorlo_<name> from the .cpp files of the calling directory (not its
# subdirectories), except *_test.cpp. The *_test.cpp files go into the test executable of the
# package's layer, test_<layer>, which links only the libraries (and TEST_DEPS) of the packages
# in it. ctest still has one entry per package, <name>_test, which runs that executable on the
# package's own tests; the build target <name>_test builds it. Code includes headers by their path
# below src/ ("money/cents.h").
#
# A new package is one CMakeLists.txt with one vorlo_library line; a new source or test file needs
# nothing. The layer comes from the package's first directory below src/ (see
# vorlo_default_test_group); TEST_GROUP overrides it. Other targets that need a package's test
# executable ask vorlo_test_executable(<var> <name>).
#
# Libraries and test executables are unity builds (VORLO_UNITY, batches of VORLO_UNITY_BATCH files;
# the tests of one package are batched together, never with another package's). A package of
# large files sets a smaller UNITY_BATCH, so that no batch needs much more than 1.5 GB of memory
# to compile (the sanitised Debug build is the largest) and the batches spread over the cores. Names in
# anonymous namespaces, static functions and file-local macros must therefore be unique within a
# package: prefix them or move them into the named namespace of their file. Every package builds
# both ways; -DVORLO_UNITY=OFF checks the one-file-at-a-time build.
#
# Precompiled headers: the libraries share cmake/pch.h (the standard library and fmt only), the
# tests cmake/pch_test.h (that plus GoogleTest). nlohmann/json is in neither: a file that parses or
# builds nlohmann values includes <nlohmann/json.hpp> itself, headers use <nlohmann/json_fwd.hpp>.
# The packages with PCH http (the admin API and its views) use cmake/pch_http.h instead, which
# adds nlohmann/json and the generated API records; their files include both all the same.

set(VORLO_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)
set(VORLO_EMBED_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/embed.py)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

option(VORLO_UNITY "Unity builds of the libraries and test executables" ON)
set(VORLO_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")

# Every target compiles with the same flags, so each precompiled header is built once.
add_library(vorlo_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(vorlo_pch PUBLIC fmt::fmt)
target_precompile_headers(vorlo_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)

add_library(vorlo_pch_test STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(vorlo_pch_test PUBLIC fmt::fmt GTest::gmock GTest::gtest)
target_precompile_headers(vorlo_pch_test PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_test.h)

# The HTTP packages that bind the API's records share a third one, cmake/pch_http.h (pch.h,
# nlohmann/json and the generated records): vorlo_library(... PCH http).
add_library(vorlo_pch_http STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(vorlo_pch_http PUBLIC fmt::fmt nlohmann_json::nlohmann_json vorlo_http_api)
target_precompile_headers(vorlo_pch_http PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_http.h)

function(vorlo_use_pch target)
  target_precompile_headers(${target} REUSE_FROM vorlo_pch)
  target_link_libraries(${target} PRIVATE fmt::fmt)
endfunction()

function(vorlo_use_test_pch target)
  target_precompile_headers(${target} REUSE_FROM vorlo_pch_test)
  target_link_libraries(${target} PRIVATE fmt::fmt GTest::gmock GTest::gtest)
endfunction()

# The layer of a package by its first directory below src/: foundations, storage, HTTP, the
# document engine, the application, and everything else (the business areas) as "domain".
function(vorlo_default_test_group out_var)
  file(RELATIVE_PATH rel ${VORLO_SRC_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  if(top MATCHES "^(base|clock|crypto|config|money|qty|calendar|geo|jobs|ext|xlsx|csvimport|codes)$")
    set(group base)
  elseif(top MATCHES "^(store|migrations|backup|filestore)$")
    set(group store)
  elseif(top STREQUAL "http")
    set(group http)
  elseif(top STREQUAL "docengine")
    set(group docs)
  elseif(top MATCHES "^(app|cmd)$")
    set(group app)
  else()
    set(group domain)
  endif()
  set(${out_var} ${group} PARENT_SCOPE)
endfunction()

function(vorlo_test_executable out_var name)
  get_property(exe GLOBAL PROPERTY VORLO_TEST_EXE_${name})
  set(${out_var} ${exe} PARENT_SCOPE)
endfunction()

function(vorlo_library)
  cmake_parse_arguments(ARG "TEST_PER_FILE;TEST_PER_ENGINE" "NAME;TEST_GROUP;UNITY_BATCH;PCH"
                        "DEPS;TEST_DEPS;SOURCES" ${ARGN})
  set(batch_size ${VORLO_UNITY_BATCH})
  if(ARG_UNITY_BATCH AND ARG_UNITY_BATCH LESS batch_size)
    set(batch_size ${ARG_UNITY_BATCH})
  endif()
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(lib_sources ${all_sources})
  if(test_sources)
    list(REMOVE_ITEM lib_sources ${test_sources})
  endif()
  set(lib vorlo_${ARG_NAME})
  add_library(${lib} STATIC ${lib_sources} ${ARG_SOURCES})
  target_include_directories(${lib} PUBLIC ${VORLO_SRC_ROOT})
  target_link_libraries(${lib} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_PCH)
    target_precompile_headers(${lib} REUSE_FROM vorlo_pch_${ARG_PCH})
    target_link_libraries(${lib} PRIVATE fmt::fmt)
  else()
    vorlo_use_pch(${lib})
  endif()
  if(VORLO_UNITY)
    set_target_properties(${lib} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                            UNITY_BUILD_BATCH_SIZE ${batch_size})
  endif()
  if(NOT test_sources)
    return()
  endif()

  if(ARG_TEST_GROUP)
    set(group ${ARG_TEST_GROUP})
  else()
    vorlo_default_test_group(group)
  endif()
  set(exe test_${group})
  if(NOT TARGET ${exe})
    add_executable(${exe} ${CMAKE_SOURCE_DIR}/cmake/test_main.cpp)
    vorlo_use_test_pch(${exe})
    if(VORLO_UNITY)
      # GROUP mode: each batch is one package's files (UNITY_GROUP below); test_main.cpp, in no
      # group, compiles alone.
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    endif()
  endif()
  target_sources(${exe} PRIVATE ${test_sources})
  target_link_libraries(${exe} PRIVATE ${lib} ${ARG_TEST_DEPS})
  if(VORLO_UNITY)
    set(index 0)
    set(batch 0)
    foreach(src IN LISTS test_sources)
      set_source_files_properties(${src} TARGET_DIRECTORY ${exe}
                                  PROPERTIES UNITY_GROUP ${ARG_NAME}_${batch})
      math(EXPR index "${index} + 1")
      if(index EQUAL batch_size)
        set(index 0)
        math(EXPR batch "${batch} + 1")
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY VORLO_TEST_EXE_${ARG_NAME} ${exe})

  # The package's own ctest entry and build target keep the package's name. A package of slow
  # tests (TEST_PER_FILE) gets one entry per test file instead, <package>_<file stem>, so that
  # ctest runs its files side by side and each stays well inside the time limit; with
  # TEST_PER_ENGINE each file's tests of SQLite and of PostgreSQL are two entries,
  # <package>_<file stem>_<engine> (the tests of neither engine run with SQLite's).
  set(name ${ARG_NAME}_test)
  add_custom_target(${name})
  add_dependencies(${name} ${exe})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(env "VORLO_SOURCE_DIR=${CMAKE_SOURCE_DIR};VORLO_TEST_PACKAGE_DIR=${rel}")
  if(ARG_TEST_PER_ENGINE)
    foreach(src IN LISTS test_sources)
      get_filename_component(file ${src} NAME)
      get_filename_component(stem ${src} NAME_WE)
      foreach(kind sqlite postgres)
        vorlo_add_test(${ARG_NAME}_${stem}_${kind} ${exe}
                       "${env};VORLO_TEST_FILE=${file};VORLO_TEST_KIND=${kind}")
      endforeach()
    endforeach()
  elseif(ARG_TEST_PER_FILE)
    foreach(src IN LISTS test_sources)
      get_filename_component(file ${src} NAME)
      get_filename_component(stem ${src} NAME_WE)
      vorlo_add_test(${ARG_NAME}_${stem} ${exe} "${env};VORLO_TEST_FILE=${file}")
    endforeach()
  else()
    vorlo_add_test(${name} ${exe} "${env}")
  endif()
endfunction()

# The seconds each ctest entry took in a recent run, "<entry> <seconds>" a line
# (cmake/test-costs.txt, written by scripts/test-costs.sh from ctest's own cost data): every entry
# gets it as its COST, so that a run without cost data of its own (a fresh clone's, CI's) still
# starts the longest entries first and the test phase is not prolonged by one started last.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/test-costs.txt vorlo_test_cost_lines REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/test-costs.txt)
foreach(line IN LISTS vorlo_test_cost_lines)
  if(line MATCHES "^([^ ]+) +([0-9.]+)$")
    set_property(GLOBAL PROPERTY VORLO_TEST_COST_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()

#   vorlo_add_test(<entry> <executable> <environment>)
#
# One ctest entry: its time limit, its environment and its cost from cmake/test-costs.txt (an
# entry not listed there yet counts as a short one).
function(vorlo_add_test name exe env)
  add_test(NAME ${name} COMMAND ${exe})
  get_property(cost GLOBAL PROPERTY VORLO_TEST_COST_${name})
  if(NOT cost)
    set(cost 1)
  endif()
  # VORLO_EXECUTABLE: the built executable, for the tests that run it (cmd/e2e/harness.h).
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 COST ${cost}
                       ENVIRONMENT "${env};VORLO_EXECUTABLE=$<TARGET_FILE:vorlo>")
endfunction()

# Enabled here, at the top-level scope: enable_language inside a function called from a
# subdirectory leaves the ASM rule variables unset and breaks generation.
enable_language(ASM)

#   vorlo_embed(TARGET <library> NAME <symbol> BASE <dir> FILES <files>...)
#
# compiles the files into <library> through the assembler (.incbin, so large trees cost no
# compile time) and writes an index with the function
#   std::span<const vorlo::EmbeddedFile> <symbol>();
# whose entries carry the path relative to BASE and the bytes.
#
# DIRS adds every file below each directory as the build finds it (for trees that another build
# step writes); DEPENDS names the files whose change means those trees changed (a stamp).
function(vorlo_embed)
  cmake_parse_arguments(ARG "" "TARGET;NAME;BASE" "FILES;DIRS;DEPENDS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embed_${ARG_NAME})
  set(list_file ${out_dir}/files.txt)
  set(asm ${out_dir}/${ARG_NAME}.S)
  set(index ${out_dir}/${ARG_NAME}.cpp)
  string(REPLACE ";" "\n" file_lines "${ARG_FILES}")
  file(MAKE_DIRECTORY ${out_dir})
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${file_lines}\n")
  set(dir_args)
  foreach(dir IN LISTS ARG_DIRS)
    list(APPEND dir_args --dir ${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${asm} ${index}
    COMMAND Python3::Interpreter ${VORLO_EMBED_SCRIPT} --name ${ARG_NAME} --base ${ARG_BASE}
            --list ${list_file} --asm ${asm} --index ${index} ${dir_args}
    DEPENDS ${VORLO_EMBED_SCRIPT} ${list_file} ${ARG_FILES} ${ARG_DEPENDS}
    COMMENT "Embedding ${ARG_NAME}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${asm} ${index})
  # The assembler reports no dependency on the files it .incbin's, and the generator leaves an
  # unchanged .S alone: without this an edited file would not reach the binary.
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${ARG_FILES};${ARG_DEPENDS}")
  set_source_files_properties(${index} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# A libFuzzer harness of the calling package (-DVORLO_FUZZ=ON only):
#
#   vorlo_fuzz(NAME <target> SOURCE fuzz/<file>.cpp [SEEDS fuzz/<dir>] DEPS <targets>...)
#
# SEEDS is the harness's seed corpus in the repository. The target "fuzzers" builds every
# harness; <build>/fuzzers.txt lists them, one "<target> <executable> <seed dir>" a line, for
# scripts/fuzz.sh.
function(vorlo_fuzz)
  if(NOT VORLO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;SOURCE;SEEDS" "DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCE})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  if(ARG_SEEDS)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS})
  else()
    set(seeds -)
  endif()
  set_property(GLOBAL APPEND PROPERTY VORLO_FUZZ_TARGETS ${ARG_NAME})
  set_property(GLOBAL APPEND PROPERTY VORLO_FUZZ_LINES "${ARG_NAME} $<TARGET_FILE:${ARG_NAME}> ${seeds}")
endfunction()

function(vorlo_fuzz_manifest)
  if(NOT VORLO_FUZZ)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY VORLO_FUZZ_TARGETS)
  get_property(lines GLOBAL PROPERTY VORLO_FUZZ_LINES)
  add_custom_target(fuzzers DEPENDS ${targets})
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${content}\n")
endfunction()
