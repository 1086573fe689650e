# Helpers that keep every area of the library and every test suite declared the same way.
#
#   kora_area(<area> SOURCES a.cpp b.cpp [DEPENDS other_area ...] [LIBS extra ...])
#     builds the static archive kora_<area> from sdk/<area>/ and adds it to libkora.so.
#   kora_test(<name> SOURCES t.cpp [LIBS kora_<area> ...] [COST seconds])
#     builds a GoogleTest program whose every case runs alone in a fresh appliance sandbox;
#     COST marks cases that take long, so a parallel ctest starts them first.
#   kora_finish_library()
#     links every area into the shared library `kora` (called once, after the areas),
#     which exports the public headers' functions and nothing else of ours
#     (kora_export_interface), and archives them as the static libkora.a
#     (target `kora_static`).
#   kora_pkg_check_modules(<prefix> <module> ...)
#     finds pkg-config modules as the target PkgConfig::<prefix>, for an area's LIBS;
#     the installed kora.pc then names their static flags (cmake/KoraInstall.cmake).
#   kora_guard_test_program(<target>)
#     keeps a test program not made by kora_test() (a C program ...) inside the sandbox.

define_property(GLOBAL PROPERTY KORA_AREAS BRIEF_DOCS "areas of libkora" FULL_DOCS "areas of libkora")
define_property(GLOBAL PROPERTY KORA_TEST_PROGRAMS BRIEF_DOCS "test programs"
                FULL_DOCS "every test program, each guarded to run only inside the sandbox")

macro(kora_pkg_check_modules prefix)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  # Their flags for a static link: -L only where the linker does not look anyway.
  set(_kora_static_flags)
  foreach(_kora_dir IN LISTS ${prefix}_STATIC_LIBRARY_DIRS)
    if(NOT _kora_dir IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
      list(APPEND _kora_static_flags -L${_kora_dir})
    endif()
  endforeach()
  list(TRANSFORM ${prefix}_STATIC_LIBRARIES PREPEND -l OUTPUT_VARIABLE _kora_static_libs)
  set_target_properties(PkgConfig::${prefix} PROPERTIES KORA_PKG_CONFIG_MODULES "${ARGN}"
                        KORA_STATIC_LDFLAGS "${_kora_static_flags};${_kora_static_libs}")
endmacro()

function(kora_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  # The sources compile once, into objects shared by the area's archive (which tests
  # and benchmarks of one area link) and by libkora.so.
  set(objects kora_${area}_objects)
  add_library(${objects} OBJECT ${ARG_SOURCES})
  target_include_directories(${objects}
    PUBLIC ${CMAKE_SOURCE_DIR}/include
    PRIVATE ${CMAKE_SOURCE_DIR}/sdk)
  # Hidden unless marked (KORA_EXPORT, KORA_INTERNAL: sdk/core/export.hpp), inline
  # members of marked classes too: whether the compiler emits one out of line
  # depends on its flags, and must not change what the library exports.
  target_compile_options(${objects} PRIVATE -fvisibility=hidden
                         $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
  if(ARG_LIBS)
    target_link_libraries(${objects} PUBLIC ${ARG_LIBS})
  endif()
  add_library(kora_${area} STATIC $<TARGET_OBJECTS:${objects}>)
  target_include_directories(kora_${area} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(kora_${area} PUBLIC kora_${dep})
    # Headers of a dependency (its include paths, ICU's ...) serve its users too.
    target_link_libraries(${objects} PUBLIC $<BUILD_INTERFACE:$<TARGET_PROPERTY:kora_${dep}_objects,INTERFACE_LINK_LIBRARIES>>)
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(kora_${area} PUBLIC ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KORA_AREAS ${area})
  set_property(GLOBAL APPEND PROPERTY KORA_AREA_LIBS ${ARG_LIBS})
endfunction()

function(kora_finish_library)
  get_property(areas GLOBAL PROPERTY KORA_AREAS)
  get_property(libs GLOBAL PROPERTY KORA_AREA_LIBS)
  add_library(kora SHARED)
  foreach(area IN LISTS areas)
    target_sources(kora PRIVATE $<TARGET_OBJECTS:kora_${area}_objects>)
  endforeach()
  target_include_directories(kora PUBLIC ${CMAKE_SOURCE_DIR}/include)
  # What the areas link is folded into libkora.so (our archives) or needed by it
  # alone: a program that links libkora links nothing more, so the library's code
  # and state exist once in its process.
  if(libs)
    list(REMOVE_DUPLICATES libs)
    target_link_libraries(kora PRIVATE ${libs})
  endif()
  # clang links the sanitizers' runtime into programs only, never into a shared
  # library, so a sanitized clang build leaves those symbols to the program.
  if(NOT (KORA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(kora PRIVATE -Wl,--no-undefined)
  endif()
  kora_export_interface()
  set_target_properties(kora PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                        LINKER_LANGUAGE CXX)
  kora_static_library()
endfunction()

# libkora.a: the same objects as libkora.so (every area's, and those of our own
# archives the areas link: the platform pieces) for programs linked statically;
# kora.pc's Libs.private and Requires.private name what it needs beside it.
function(kora_static_library)
  add_library(kora_static STATIC)
  get_property(areas GLOBAL PROPERTY KORA_AREAS)
  get_property(libs GLOBAL PROPERTY KORA_AREA_LIBS)
  foreach(area IN LISTS areas)
    target_sources(kora_static PRIVATE $<TARGET_OBJECTS:kora_${area}_objects>)
  endforeach()
  list(REMOVE_DUPLICATES libs)
  foreach(lib IN LISTS libs)
    if(TARGET ${lib})
      get_target_property(imported ${lib} IMPORTED)
      get_target_property(type ${lib} TYPE)
      if(NOT imported AND type STREQUAL "STATIC_LIBRARY")
        target_sources(kora_static PRIVATE $<TARGET_OBJECTS:${lib}>)
      endif()
    endif()
  endforeach()
  set_target_properties(kora_static PROPERTIES OUTPUT_NAME kora LINKER_LANGUAGE CXX)
endfunction()

# What libkora.so exports, through a linker version script made from the public
# headers (cmake/version_script.sh): their functions under the node KORA_1, the
# KORA_INTERNAL helpers of the update program under KORA_PRIVATE, nothing else. So
# the list is the headers' whatever the compiler and its flags inline or
# instantiate; a header changed or added makes the script again.
function(kora_export_interface)
  set(script ${CMAKE_BINARY_DIR}/libkora.map)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/kora/*.h)
  add_custom_command(OUTPUT ${script}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/version_script.sh ${CMAKE_C_COMPILER}
            ${CMAKE_SOURCE_DIR}/include ${script}
    DEPENDS ${headers} ${CMAKE_SOURCE_DIR}/cmake/version_script.sh
            ${CMAKE_SOURCE_DIR}/cmake/public_functions.sh
    COMMENT "Listing libkora's exported functions from the public headers"
    VERBATIM)
  add_custom_target(kora_version_script DEPENDS ${script})
  add_dependencies(kora kora_version_script)
  target_link_options(kora PRIVATE -Wl,--version-script=${script})
  set_property(TARGET kora APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

function(kora_test name)
  cmake_parse_arguments(ARG "" "COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/sdk ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kora_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  kora_guard_test_program(${name})
  # Every case runs as its own process inside a fresh sandbox (see docs/sandbox.md).
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${KORA_SANDBOX})
  # The cases are listed when ctest runs (as root, through the sandbox), not when
  # the program is built: building needs no privileges.
  set(properties TIMEOUT 120)
  if(ARG_COST)
    list(APPEND properties COST ${ARG_COST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# Makes the test program <target> enter the sandbox before anything of it runs,
# wherever it is started (tests/sandbox/sandbox_guard.cpp), and records it in
# KORA_TEST_PROGRAMS for the host test that runs every test program directly.
function(kora_guard_test_program target)
  target_link_libraries(${target} PRIVATE kora_sandbox_guard)
  add_dependencies(${target} kora-sandbox)
  set_property(GLOBAL APPEND PROPERTY KORA_TEST_PROGRAMS ${target})
endfunction()
