# Registers a GoogleTest program with ctest, the same way for every preset: it
# runs under the toolchain's emulator (scripts/wine64 for win64, scripts/wine32
# for win32, each with the project's prefix) through run-test.sh, which passes
# it only when it exits with 0 and reports its tests. One ctest entry per
# program: a process per test case would multiply Wine's start-up cost.
set(TOVI_RUN_TEST ${CMAKE_CURRENT_LIST_DIR}/run-test.sh)

function(tovi_add_gtest target)
  add_test(NAME ${target}
           COMMAND ${TOVI_RUN_TEST} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # A test that hangs (a held event, a window nobody closes) fails instead of
  # stopping the run.
  set_tests_properties(${target} PROPERTIES TIMEOUT 240)
endfunction()

# tovi_test(name [WINDOW] [RESOURCES script] [FOLDER dir] [NEEDS target...] [LIBS lib...] [DEFINES def...])
# Builds tests/<name>.cpp with the test support and registers it; what the
# test needs beyond that is named in its own call (see tests/CMakeLists.txt).
function(tovi_test name)
  cmake_parse_arguments(ARG "WINDOW" "FOLDER;RESOURCES" "NEEDS;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE tovitestsupport gtest_main ${ARG_LIBS})
  target_link_options(${name} PRIVATE ${TOVI_STATIC_LINK})
  if(ARG_NEEDS)
    add_dependencies(${name} ${ARG_NEEDS})
  endif()
  if(ARG_WINDOW OR ARG_RESOURCES)
    # Real dialogs need the window's resources, as the program carries them,
    # or a script of the test's own that builds them another way.
    if(NOT ARG_RESOURCES)
      set(ARG_RESOURCES ${CMAKE_SOURCE_DIR}/src/ui/ImageManager.rc)
    endif()
    target_sources(${name} PRIVATE ${ARG_RESOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  endif()
  if(ARG_FOLDER)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_FOLDER})
  endif()
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  tovi_add_gtest(${name})
endfunction()
