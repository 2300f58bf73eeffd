# Regenerates the settings reference and the sample CliNavro.ini, compares them with the
# copies in docs/, and checks that each literal section and key the sources read from the
# settings file is listed in the reference (and so in the table).
#   cmake -DGERADOR=GeraAjustes -DFONTE=<tree> -DSAIDA=<folder> -P ConfereAjustes.cmake
file(REMOVE_RECURSE ${SAIDA})
file(MAKE_DIRECTORY ${SAIDA})
execute_process(COMMAND ${GERADOR} ${SAIDA} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "GeraAjustes failed")
endif()
foreach(_f settings.md CliNavro.ini)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SAIDA}/${_f} ${FONTE}/docs/${_f}
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "docs/${_f} differs from the table of settings; run "
                        "cmake --build <build> --target atualiza_docs_ajustes")
  endif()
endforeach()

# Reads of the settings file by a literal section and key: the table's readers, the INI
# readers themselves, and the small wrappers some modules keep around them.
file(READ ${SAIDA}/settings.md _referencia)
file(GLOB_RECURSE _fontes ${FONTE}/src/*.cpp ${FONTE}/src/*.h)
set(_faltam "")
set(_vistos 0)
foreach(_f IN LISTS _fontes)
  file(READ ${_f} _texto)
  string(REGEX MATCHALL
    "(LeAjuste[A-Za-z]*\\([^,;]+,|IniLe[A-Za-z]*\\(|LeInteiro\\(|LeTexto\\()[ \t\r\n]*\"[^\"]+\",[ \t\r\n]*\"[^\"]+\""
    _leituras "${_texto}")
  foreach(_l IN LISTS _leituras)
    string(REGEX MATCH "\"([^\"]+)\",[ \t\r\n]*\"([^\"]+)\"$" _par "${_l}")
    set(_linha "| `${CMAKE_MATCH_1}` | `${CMAKE_MATCH_2}` |")
    math(EXPR _vistos "${_vistos} + 1")
    string(FIND "${_referencia}" "${_linha}" _p)
    if(_p LESS 0)
      file(RELATIVE_PATH _r ${FONTE} ${_f})
      list(APPEND _faltam "${_r}: [${CMAKE_MATCH_1}] ${CMAKE_MATCH_2}")
    endif()
  endforeach()
endforeach()
if(_faltam)
  string(REPLACE ";" "\n  " _faltam "${_faltam}")
  message(FATAL_ERROR "settings read but missing from the table:\n  ${_faltam}")
endif()
if(_vistos LESS 50)
  message(FATAL_ERROR "only ${_vistos} reads of settings found: the search is broken")
endif()
message(STATUS "${_vistos} reads of settings, all in the table")
