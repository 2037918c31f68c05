# Shared helpers for the subdirectories.

# korva_glob(VAR dir...) collects the C++ sources of the given folders.
function(korva_glob out)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND all ${srcs})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# korva_hide(target): everything in the target defaults to hidden visibility.
function(korva_hide target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# korva_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ARGS ...])
# A GoogleTest executable registered with CTest.  Ignored in the fuzz build.
function(korva_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  if(KORVA_FUZZ)
    # The fuzz tree builds only the fuzz targets, but the test folders refer to
    # their test executables and tests: declare them all, build none.
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
  elseif(KORVA_TESTS)
    add_executable(${T_NAME} ${T_SOURCES})
  else()
    return()
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# korva_add_fuzz(NAME name SOURCES ... LIBS ... CORPUS dir)
# In the normal build the target is linked with a replay main and CTest replays
# the seed corpus through it; in the clang fuzz build it is a libFuzzer binary.
function(korva_add_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(KORVA_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_dependencies(fuzzers ${F_NAME})
  elseif(KORVA_TESTS)
    add_executable(${F_NAME} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} ${F_CORPUS})
    set_tests_properties(${F_NAME}_replay PROPERTIES LABELS fuzz TIMEOUT 300)
  else()
    return()
  endif()
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
endfunction()

# korva_add_net_test(NAME name [SOURCES ... LIBS ...] [EXECUTABLE target]
#                    HARNESS <netns-run topology> [ENV VAR=value ...] [ARGS ...] [TIMEOUT s])
# A test that sends: CTest runs it only through scripts/netns-run, inside the
# namespaces the harness makes.  With SOURCES a GoogleTest executable of that
# name is built; EXECUTABLE runs another test's executable instead.
function(korva_add_net_test)
  cmake_parse_arguments(N "" "NAME;TIMEOUT;EXECUTABLE" "SOURCES;LIBS;HARNESS;ENV;ARGS" ${ARGN})
  if(NOT KORVA_TESTS)
    return()
  endif()
  set(exe ${N_NAME})
  if(N_EXECUTABLE)
    set(exe ${N_EXECUTABLE})
  endif()
  if(N_SOURCES)
    add_executable(${exe} ${N_SOURCES})
    target_link_libraries(${exe} PRIVATE ${N_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  endif()
  if(NOT N_TIMEOUT)
    set(N_TIMEOUT 120)
  endif()
  add_test(NAME ${N_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run --quiet ${N_HARNESS}
           -- env ${N_ENV} $<TARGET_FILE:${exe}> ${N_ARGS})
  set_tests_properties(${N_NAME} PROPERTIES LABELS net TIMEOUT ${N_TIMEOUT})
endfunction()
