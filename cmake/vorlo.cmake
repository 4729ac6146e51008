# Build conventions shared by every package directory under src/.
#
#   vorlo_library(NAME <name> [DEPS <targets>...] [TEST_DEPS <targets>...] [SOURCES <extra>...])
#
# builds the static library vorlo_<name> from the .cpp files of the calling directory (not its
# subdirectories), except *_test.cpp, and one test executable <name>_test from its *_test.cpp
# files, registered with ctest. Code includes headers by their path below src/
# ("money/cents.h").

set(VORLO_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)
set(VORLO_EMBED_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/embed.py)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# One precompiled header for the standard library, fmt and nlohmann-json, shared by every
# target (they all compile with the same flags).
add_library(vorlo_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(vorlo_pch PUBLIC fmt::fmt nlohmann_json::nlohmann_json GTest::gtest)
target_precompile_headers(vorlo_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)

function(vorlo_use_pch target)
  target_precompile_headers(${target} REUSE_FROM vorlo_pch)
  target_link_libraries(${target} PRIVATE fmt::fmt nlohmann_json::nlohmann_json GTest::gtest)
endfunction()

function(vorlo_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;TEST_DEPS;SOURCES" ${ARGN})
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
  vorlo_use_pch(${lib})
  if(test_sources)
    set(exe ${ARG_NAME}_test)
    add_executable(${exe} ${test_sources})
    target_link_libraries(${exe} PRIVATE ${lib} ${ARG_TEST_DEPS} GTest::gmock_main GTest::gmock)
    vorlo_use_pch(${exe})
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES TIMEOUT 900
                         ENVIRONMENT "VORLO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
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
function(vorlo_embed)
  cmake_parse_arguments(ARG "" "TARGET;NAME;BASE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embed_${ARG_NAME})
  set(list_file ${out_dir}/files.txt)
  set(asm ${out_dir}/${ARG_NAME}.S)
  set(index ${out_dir}/${ARG_NAME}.cpp)
  string(REPLACE ";" "\n" file_lines "${ARG_FILES}")
  file(MAKE_DIRECTORY ${out_dir})
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${file_lines}\n")
  add_custom_command(
    OUTPUT ${asm} ${index}
    COMMAND Python3::Interpreter ${VORLO_EMBED_SCRIPT} --name ${ARG_NAME} --base ${ARG_BASE}
            --list ${list_file} --asm ${asm} --index ${index}
    DEPENDS ${VORLO_EMBED_SCRIPT} ${list_file} ${ARG_FILES}
    COMMENT "Embedding ${ARG_NAME}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${asm} ${index})
  # The assembler reports no dependency on the files it .incbin's, and the generator leaves an
  # unchanged .S alone: without this an edited file would not reach the binary.
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${ARG_FILES}")
  set_source_files_properties(${index} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
