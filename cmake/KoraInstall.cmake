# What `cmake --install` puts under the prefix, for programs that link the library:
#
#   lib/libkora.so.<version>, its soname link libkora.so.<major> and libkora.so
#   lib/libkora.a            the same library for static links
#   include/kora/*.h         every public header
#   lib/pkgconfig/kora.pc    for `cc $(pkg-config --cflags --libs kora) ...`
#   bin/updater              the update program (finds libkora in ../lib; linked for
#                            the prefix, so the same bytes from any build folder)
#
# Headers and the libraries that libkora links are found by themselves (the
# include/kora folder, the KORA_AREA_LIBS of every area): an area added later needs
# nothing here.
include(GNUInstallDirs)

# kora.pc's Libs.private: what a static link of libkora.a needs beside it
# (`pkg-config --static --libs`), in the order a single-pass linker needs it: what
# the areas link (their LIBS) as linker flags, a pkg-config module (a target made by
# kora_pkg_check_modules) as its own static flags, our own archives (folded into
# libkora.a) looked through, and last the C++ run-time library, which the C++
# modules (ICU) need too. A program linked to libkora.so links no other module, and
# one linked statically finds every flag here; Requires.private names only the
# modules the public headers include (KORA_HEADER_MODULES), for their -I flags.
function(kora_private_libraries out_libs)
  get_property(pending GLOBAL PROPERTY KORA_AREA_LIBS)
  set(libs)
  while(pending)
    list(POP_FRONT pending lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(TARGET ${lib})
      get_target_property(modules ${lib} KORA_PKG_CONFIG_MODULES)
      get_target_property(imported ${lib} IMPORTED)
      if(modules)
        get_target_property(flags ${lib} KORA_STATIC_LDFLAGS)
        list(APPEND libs ${flags})
      elseif(imported)
        message(FATAL_ERROR "libkora links ${lib}, which kora.pc cannot name: "
                            "find it with kora_pkg_check_modules() or link it by name")
      else()
        get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
        if(deps)
          list(APPEND pending ${deps})
        endif()
      endif()
    elseif(lib MATCHES "^-")
      list(APPEND libs ${lib})
    elseif(IS_ABSOLUTE "${lib}")
      get_filename_component(name "${lib}" NAME)
      string(REGEX REPLACE "^lib([^/]+)\\.(so|a)(\\..*)?$" "\\1" name "${name}")
      list(APPEND libs -l${name})
    else()
      list(APPEND libs -l${lib})
    endif()
  endwhile()
  list(APPEND libs -lstdc++ -lm)
  # Each library once, at its last place: after everything that needs it.
  list(REVERSE libs)
  list(REMOVE_DUPLICATES libs)
  list(REVERSE libs)
  list(JOIN libs " " libs)
  set(${out_libs} "${libs}" PARENT_SCOPE)
endfunction()

# A directory of the prefix as kora.pc writes it: relative ones under ${prefix}.
function(kora_pc_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# kora.pc, written at install time: the prefix is the one installed to
# (`cmake --install --prefix` included), not the one configured.
function(kora_install_pkg_config)
  kora_private_libraries(KORA_PC_LIBS_PRIVATE)
  get_property(modules GLOBAL PROPERTY KORA_HEADER_MODULES)
  list(JOIN modules ", " KORA_PC_REQUIRES_PRIVATE)
  kora_pc_dir(KORA_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  kora_pc_dir(KORA_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KORA_PC_PREFIX "@KORA_PC_PREFIX@")  # kept for the install step
  set(template ${CMAKE_BINARY_DIR}/kora.pc.in)
  set(pc ${CMAKE_BINARY_DIR}/kora.pc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/kora.pc.in ${template} @ONLY)
  install(CODE "set(KORA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
                configure_file(\"${template}\" \"${pc}\" @ONLY)")
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# bin/updater: the program linked a second time, with its installed run path from
# the start (`$ORIGIN/../lib`), and installed as linked. Installing the build tree's
# `updater` would rewrite its run path in place, leaving padding as long as the build
# folder's path: the installed program would then differ from one build folder to
# the next. The build tree's `updater` (the tests run it) keeps its build run path.
# The second link has a name of its own in the build tree and is renamed `updater`
# only as it is installed: Ninja names a phony target after each output file, and an
# output called `updater` would take the short name `ninja updater` (the demo's)
# from the program the tests run.
function(kora_install_updater)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(rpath "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(rpath "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  get_target_property(sources updater SOURCES)
  get_target_property(source_dir updater SOURCE_DIR)
  set(absolute)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
    list(APPEND absolute "${source}")
  endforeach()
  add_executable(updater_installed ${absolute})
  target_link_libraries(updater_installed PRIVATE updater_engine)
  set_target_properties(updater_installed PROPERTIES OUTPUT_NAME updater-installed
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed
                        BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${rpath}")
  install(PROGRAMS $<TARGET_FILE:updater_installed> DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME updater)
endfunction()

function(kora_install)
  install(TARGETS kora LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS kora_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/kora DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          FILES_MATCHING PATTERN "*.h")
  kora_install_updater()
  kora_install_pkg_config()
endfunction()
