# The web applications (web/, an npm workspace): the admin console and the booking pages.
#
# With VORLO_WEB on and Node.js >= 20.19 with npm on the PATH, the target vorlo_web builds both
# into the build tree (scripts/web-build.sh: npm ci when the lock file changed, the API types
# generated from this build's own API description, the type-check, Vite), and the executable
# embeds that output (src/http/static). Without Node, or with -DVORLO_WEB=OFF, the executable
# serves the placeholder page instead, and the booking loader from web/booking/public.
#
# Sets VORLO_WEB_BUILD (ON when the applications are built), VORLO_WEB_TREE (the directory with
# admin/ and booking/) and VORLO_WEB_STAMP (touched after each build of it).

option(VORLO_WEB "Build the web applications into the executable (needs Node.js >= 20.19)" ON)
set(VORLO_WEB_BUILD OFF)
if(VORLO_WEB)
  find_program(VORLO_NODE node)
  find_program(VORLO_NPM npm)
  set(node_version "")
  if(VORLO_NODE)
    execute_process(COMMAND ${VORLO_NODE} --version OUTPUT_VARIABLE node_version
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE "^v" "" node_version "${node_version}")
  endif()
  # Globbed so that a tree configured before web/package.json existed notices it.
  file(GLOB web_manifest CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/package.json)
  if(NOT web_manifest)
    message(STATUS "web: no web/package.json: the executable serves the placeholder page")
  elseif(NOT VORLO_NODE OR NOT VORLO_NPM)
    message(WARNING "web: Node.js and npm not found: the executable serves the placeholder "
                    "page at /admin/ and /b/ (scripts/setup.sh says what to install)")
  elseif(node_version VERSION_LESS 20.19)
    message(WARNING "web: Node.js ${node_version} is older than 20.19: the executable serves "
                    "the placeholder page at /admin/ and /b/")
  else()
    set(VORLO_WEB_BUILD ON)
  endif()
endif()

if(VORLO_WEB_BUILD)
  set(web_dir ${CMAKE_SOURCE_DIR}/web)
  set(VORLO_WEB_TREE ${CMAKE_BINARY_DIR}/web/dist)
  set(VORLO_WEB_STAMP ${CMAKE_BINARY_DIR}/web/dist.stamp)
  # The sources of the applications: their folders less what npm and the builds write there.
  file(GLOB web_top CONFIGURE_DEPENDS ${web_dir}/*.json ${web_dir}/*.js ${web_dir}/*.mjs
       ${web_dir}/*.ts ${web_dir}/.npmrc)
  set(web_sources ${web_top})
  # (Never a recursive glob into node_modules: it holds tens of thousands of files.)
  foreach(ws shared admin booking)
    file(GLOB ws_entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${web_dir}/${ws}/*)
    foreach(entry IN LISTS ws_entries)
      if(entry MATCHES "/(node_modules|dist)$")
        continue()
      elseif(IS_DIRECTORY ${entry})
        file(GLOB_RECURSE entry_files CONFIGURE_DEPENDS ${entry}/*)
        list(FILTER entry_files EXCLUDE REGEX "/generated/")
        list(APPEND web_sources ${entry_files})
      else()
        list(APPEND web_sources ${entry})
      endif()
    endforeach()
  endforeach()
  set(web_yaml ${CMAKE_BINARY_DIR}/web/openapi.yaml)
  file(GLOB_RECURSE web_api_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/api/*.api)
  add_custom_command(
    OUTPUT ${web_yaml}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/api/gen.py yaml --api ${CMAKE_SOURCE_DIR}/api
            --out ${web_yaml}
    DEPENDS ${CMAKE_SOURCE_DIR}/api/gen.py ${web_api_sources}
    COMMENT "Generating the API description for the web client"
    VERBATIM)
  add_custom_command(
    OUTPUT ${VORLO_WEB_STAMP}
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/web-build.sh ${VORLO_WEB_TREE} ${web_yaml}
            ${VORLO_WEB_STAMP}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web-build.sh ${web_yaml} ${web_sources}
    COMMENT "Building the web applications"
    VERBATIM)
  add_custom_target(vorlo_web DEPENDS ${VORLO_WEB_STAMP})
endif()

# The web suites run after the C++ ones in `make test`: lint and the unit tests over the
# sources, the browser suite against the built executable with Debian's chromium.
function(vorlo_web_tests)
  if(NOT VORLO_WEB_BUILD)
    return()
  endif()
  set(web_dir ${CMAKE_SOURCE_DIR}/web)
  add_test(NAME web_lint COMMAND ${VORLO_NPM} run --silent lint WORKING_DIRECTORY ${web_dir})
  add_test(NAME web_unit COMMAND ${VORLO_NPM} run --silent test:unit WORKING_DIRECTORY ${web_dir})
  add_test(NAME web_e2e COMMAND ${VORLO_NPM} run --silent e2e WORKING_DIRECTORY ${web_dir})
  set_tests_properties(web_lint web_unit PROPERTIES TIMEOUT 600)
  # The demo the browser suite starts from is the one the seed command's test made for this run
  # (src/cmd, minutes in a sanitizer build), put in the cache the suite then reuses and served
  # once there until its outbox is empty.
  set(seed_cache ${CMAKE_BINARY_DIR}/web/e2e-seed)
  set(seed_env "VORLO_BIN=$<TARGET_FILE:vorlo>;VORLO_E2E_REUSE_SEED=1;VORLO_E2E_SEED_CACHE=${seed_cache};VORLO_E2E_SEEDED=${CMAKE_BINARY_DIR}/demo-seeded/live")
  add_test(NAME web_e2e_seed
           COMMAND bash -c "rm -rf \"$1\" && exec \"$2\" run --silent e2e:seed" seed
                   ${seed_cache} ${VORLO_NPM}
           WORKING_DIRECTORY ${web_dir})
  set_tests_properties(web_e2e_seed PROPERTIES TIMEOUT 1800 COST 9000 FIXTURES_SETUP web_demo
                       FIXTURES_REQUIRED demo_live ENVIRONMENT "${seed_env}")
  # The browser suite runs alone: its servers answer the browser within the suite's waits,
  # which a machine busy with every other test cannot promise.
  set_tests_properties(web_e2e PROPERTIES TIMEOUT 3000 COST 10000 RUN_SERIAL ON
      FIXTURES_REQUIRED web_demo ENVIRONMENT
      "${seed_env};VORLO_SCREENSHOTS=${CMAKE_SOURCE_DIR}/build/web/screenshots")
endfunction()
