# The settings reference and the sample CliNavro.ini, written from the library's table
# of settings by GeraAjustes. docs/ keeps a copy of both for readers of the tree; the test
# ajustes_documentacao regenerates them, compares, and checks that nothing reads the file
# around the table and that every literal section, key and default the sources name is the
# table's. Update the copies with
#   cmake --build build --target atualiza_docs_ajustes
# A cross build cannot run the generator: it ships the copies.
set(CLINAVRO_REFERENCIA_AJUSTES ${CMAKE_SOURCE_DIR}/docs/settings.md)
set(CLINAVRO_INI_EXEMPLO ${CMAKE_SOURCE_DIR}/docs/CliNavro.ini)
if(CMAKE_CROSSCOMPILING)
  return()
endif()

add_executable(GeraAjustes ${CMAKE_SOURCE_DIR}/cmake/GeraAjustes.cpp)
target_link_libraries(GeraAjustes PRIVATE clinavro_core)
set(_saida ${CMAKE_BINARY_DIR}/docs)
add_custom_command(OUTPUT ${_saida}/settings.md ${_saida}/CliNavro.ini
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_saida}
  COMMAND GeraAjustes ${_saida}
  DEPENDS GeraAjustes
  COMMENT "Settings reference and sample CliNavro.ini")
add_custom_target(docs_ajustes ALL DEPENDS ${_saida}/settings.md ${_saida}/CliNavro.ini)
add_custom_target(atualiza_docs_ajustes
  COMMAND ${CMAKE_COMMAND} -E copy ${_saida}/settings.md ${_saida}/CliNavro.ini
          ${CMAKE_SOURCE_DIR}/docs/
  DEPENDS docs_ajustes)
set(CLINAVRO_REFERENCIA_AJUSTES ${_saida}/settings.md)
set(CLINAVRO_INI_EXEMPLO ${_saida}/CliNavro.ini)

if(CLINAVRO_TESTS)
  add_test(NAME ajustes_documentacao
    COMMAND ${CMAKE_COMMAND} -DGERADOR=$<TARGET_FILE:GeraAjustes> -DFONTE=${CMAKE_SOURCE_DIR}
            -DSAIDA=${CMAKE_BINARY_DIR}/ajustes-teste -P ${CMAKE_SOURCE_DIR}/cmake/ConfereAjustes.cmake)
endif()
