# Helpers shared by every component.

# Every program and shared library carries the version marker that
# fileVersion() reads back (the usage report and the updater use it).
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_marker.cpp.in
               ${CMAKE_BINARY_DIR}/generated/version_marker.cpp @ONLY)
add_library(tavrin_version_marker OBJECT ${CMAKE_BINARY_DIR}/generated/version_marker.cpp)

function(tavrin_mark_version target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:tavrin_version_marker>)
endfunction()

# tavrin_program(NAME SOURCES ... [LIBS ...])
function(tavrin_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  tavrin_mark_version(${name})
endfunction()

# tavrin_gtest(NAME SOURCES ... [LIBS ...] [LOCK resource] [TIMEOUT s])
# Tests live beside their component; each one is bounded in time.
function(tavrin_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    TAVRIN_BIN_DIR="${TAVRIN_BIN_DIR}"
    TAVRIN_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests"
    TAVRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
endfunction()

# tavrin_fuzzer(NAME SOURCES ... [LINK ...]): a libFuzzer target, compiled by
# clang straight from the given sources (paths from the project root) into
# build/tests/, with AddressSanitizer and UndefinedBehaviorSanitizer. Built
# with everything when clang is installed; never run by the tests.
find_program(TAVRIN_CLANGXX NAMES clang++ clang++-14)
function(tavrin_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LINK" ${ARGN})
  if(NOT TAVRIN_CLANGXX)
    return()
  endif()
  list(TRANSFORM F_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
  set(headers)
  foreach(source ${F_SOURCES})
    get_filename_component(dir ${source} DIRECTORY)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND headers ${dir_headers})
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/tests/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests
    COMMAND ${TAVRIN_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR} ${F_SOURCES} ${F_LINK} -o ${out}
    DEPENDS ${F_SOURCES} ${headers}
    COMMENT "Building ${name} with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()

# Builds a target's own sources with AddressSanitizer (libraries it links stay
# as they are; the sanitizer's allocator still sees every allocation).
function(tavrin_address_sanitized target)
  target_compile_options(${target} PRIVATE -fsanitize=address -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE -fsanitize=address)
endfunction()
# Whether the static arm64 phone programs are built (phone/arm64); known here
# because the launcher, configured earlier, embeds them.
find_program(TAVRIN_AARCH64_CXX aarch64-linux-gnu-g++)
option(TAVRIN_ARM64 "Build the phone programs for arm64 phones" ON)
if(TAVRIN_ARM64 AND TAVRIN_AARCH64_CXX)
  set(TAVRIN_BUILDS_ARM64 ON)
else()
  set(TAVRIN_BUILDS_ARM64 OFF)
endif()
# The 32-bit ARM (armeabi-v7a) builds come with the arm64 ones, from the
# same switch.
find_program(TAVRIN_ARMHF_CXX arm-linux-gnueabihf-g++)
if(TAVRIN_ARM64 AND TAVRIN_ARMHF_CXX)
  set(TAVRIN_BUILDS_ARMHF ON)
else()
  set(TAVRIN_BUILDS_ARMHF OFF)
endif()

# tavrin_thread_safety(TARGET...): a test that compiles each target's own
# sources with clang's thread-safety analysis, its findings as errors
# (compile only: nothing is linked or run). The targets' mutexes are the
# annotated ones of common/Mutex.h.
function(tavrin_thread_safety)
  if(NOT TAVRIN_CLANGXX)
    return()
  endif()
  foreach(target ${ARGN})
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(files)
    foreach(source ${sources})
      if(source MATCHES "\\.cpp$")
        if(NOT IS_ABSOLUTE ${source})
          set(source ${dir}/${source})
        endif()
        list(APPEND files ${source})
      endif()
    endforeach()
    set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    set(defines "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    add_test(NAME ThreadSafety.${target}
      COMMAND ${TAVRIN_CLANGXX} -std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety
              "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
              "$<$<BOOL:${defines}>:-D$<JOIN:${defines},;-D>>"
              ${files}
      COMMAND_EXPAND_LISTS)
    set_tests_properties(ThreadSafety.${target} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
