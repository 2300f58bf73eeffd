# What an integrator gets from `cmake --install` (any prefix) and, on Windows, in the kit:
#   include/CliNavro.h, the library (libclinavro.so.N on Linux; CliNavro.dll with its
#   mingw import library and CliNavro.def on Windows), the programs of tools/, the CMake
#   package (find_package(CliNavro) -> CliNavro::clinavro), clinavro.pc, docs/ and a
#   sample CliNavro.ini.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${CMAKE_SOURCE_DIR}/cmake/Ajustes.cmake)

set(CLINAVRO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/CliNavro)
if(WIN32)
  # The kit: the settings file lives beside the DLL, where the library looks for it.
  set(CLINAVRO_DOC_DIR docs)
  set(CLINAVRO_INI_DIR ${CMAKE_INSTALL_BINDIR})
else()
  # Beside the installed library a CliNavro.ini would be in force: the sample goes to
  # the documentation, for the shop to copy and edit.
  set(CLINAVRO_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  set(CLINAVRO_INI_DIR ${CMAKE_INSTALL_DOCDIR})
endif()

target_include_directories(clinavro INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS clinavro EXPORT CliNavroTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/CliNavro.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  # With the .def an MSVC user makes an import library: lib /def:CliNavro.def /machine:x86
  install(FILES ${CMAKE_BINARY_DIR}/CliNavro.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# Every program of tools/ is for people, whoever adds it.
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt)
  get_property(_ferramentas DIRECTORY ${CMAKE_SOURCE_DIR}/tools PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t IN LISTS _ferramentas)
    get_target_property(_tipo ${_t} TYPE)
    if(_tipo STREQUAL "EXECUTABLE")
      install(TARGETS ${_t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      # A program that loads libclinavro.so finds the one installed beside it.
      if(NOT WIN32)
        set_target_properties(${_t} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
      endif()
    endif()
  endforeach()
endif()

# The documentation, and the settings reference and sample file the build writes.
file(GLOB _docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
list(REMOVE_ITEM _docs ${CMAKE_SOURCE_DIR}/docs/settings.md)
install(FILES ${_docs} ${CLINAVRO_REFERENCIA_AJUSTES} DESTINATION ${CLINAVRO_DOC_DIR})
install(FILES ${CLINAVRO_INI_EXEMPLO} DESTINATION ${CLINAVRO_INI_DIR})

# The CMake package, relocatable: it finds the library from where it lies.
install(EXPORT CliNavroTargets NAMESPACE CliNavro:: FILE CliNavroTargets.cmake
  DESTINATION ${CLINAVRO_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/CliNavroConfig.cmake.in
  ${CMAKE_BINARY_DIR}/pacote/CliNavroConfig.cmake INSTALL_DESTINATION ${CLINAVRO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/pacote/CliNavroConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/pacote/CliNavroConfig.cmake
  ${CMAKE_BINARY_DIR}/pacote/CliNavroConfigVersion.cmake DESTINATION ${CLINAVRO_CMAKE_DIR})

# clinavro.pc, written at install time with the prefix actually installed into
# (cmake --install --prefix included). The kit is unpacked anywhere: there the prefix is
# found from the file's own folder.
if(WIN32)
  set(_biblioteca CliNavro)
  file(RELATIVE_PATH _subida /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
  set(_prefixo "[=[\${pcfiledir}/${_subida}]=]")
else()
  set(_biblioteca clinavro)
  set(_prefixo "\"\${CMAKE_INSTALL_PREFIX}\"")
endif()
install(CODE "
  set(CLINAVRO_PC_PREFIX ${_prefixo})
  set(CLINAVRO_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CLINAVRO_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(CLINAVRO_PC_VERSAO \"${PROJECT_VERSION}\")
  set(CLINAVRO_PC_BIBLIOTECA ${_biblioteca})
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/clinavro.pc.in\" \"${CMAKE_BINARY_DIR}/pacote/clinavro.pc\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/pacote/clinavro.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Windows kit: `cpack` in the cross build folder writes CliNavro-<version>-win32.zip.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME CliNavro)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME CliNavro-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/kit)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()

# A consumer project outside the tree, built against a fresh install in a temporary
# prefix through the CMake package and through pkg-config.
if(CLINAVRO_TESTS AND NOT WIN32)
  add_test(NAME consumidor_instalado
    COMMAND ${CMAKE_COMMAND} -DBIN=${CMAKE_BINARY_DIR} -DFONTE=${CMAKE_SOURCE_DIR}
            -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DCC=${CMAKE_C_COMPILER}
            -DSANITIZA=${CLINAVRO_SANITIZE} -DVERSAO=${PROJECT_VERSION}
            -P ${CMAKE_SOURCE_DIR}/tests/consumidor/Testa.cmake)
  set_tests_properties(consumidor_instalado PROPERTIES TIMEOUT 300)
endif()
