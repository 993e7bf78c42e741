# Stages an installation into PREFIX and checks what the program needs there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(f bin/corvalaquorell bin/corvalaquorell-setup share/CorvalaQuorell/machine.reg
          share/CorvalaQuorell/icons/app.png share/CorvalaQuorell/icons/splash.png
          share/CorvalaQuorell/help/index.htm)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "missing in the installation: ${f}")
  endif()
endforeach()
file(READ "${PREFIX}/share/CorvalaQuorell/machine.reg" hive)
foreach(v "\"Product Name\"=\"CorvalaQuorell\"" "\"Company Name\"=\"Ostrel\""
          "\"Dynamic Product Fields - Loads\"=dword:3fffffff"
          "\"Dynamic Product Fields - Controls\"=dword:ffffffff" "\"Service Access Code\"=\"ZORBIQ\"")
  string(FIND "${hive}" "${v}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the machine hive lacks ${v}:\n${hive}")
  endif()
endforeach()
