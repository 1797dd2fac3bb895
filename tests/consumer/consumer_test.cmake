# The outside project of this folder (CMakeLists.txt) configured, built and
# run the way BRINDLE_WAY says, with the toolchain of the build under test:
#   package       `cmake --install` of that build into WORK/prefix, then
#                 find_package(brindle) there
#   subdirectory  the repository as a subfolder of the outside project
# cmake -DWAY=... -DSOURCE=<repository> -DBUILD=<build under test> -DWORK=<folder>
#       -DGENERATOR=... -DMAKE_PROGRAM=... (-DTOOLCHAIN=<file> | -DC_COMPILER=... -DCXX_COMPILER=...)
#       [-DEMULATOR=<runner of its programs>] [-DOBJDUMP=... -DPYTHON=...]
#       -P consumer_test.cmake
# Then its example-draw runs with the null driver (and natively with none);
# with OBJDUMP its programs' imports are checked against Windows XP's.
include(${CMAKE_CURRENT_LIST_DIR}/../examples/draw_example.cmake)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "Failed (${code}): ${ARGN}\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(options -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DBRINDLE_WAY=${WAY}
    -DBRINDLE_SOURCE=${SOURCE})
if(TOOLCHAIN)
  list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  set(suffix .exe)
else()
  list(APPEND options -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  set(suffix "")
endif()

if(WAY STREQUAL "package")
  set(prefix ${WORK}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
  # Beside the libraries, their headers and the package files (which the
  # outside project's find_package reads): the viewer and the bundled font's
  # licence.
  foreach(file bin/brindle${suffix} share/doc/brindle/OFL.txt)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "Not installed: ${file}")
    endif()
  endforeach()
  list(APPEND options -DCMAKE_PREFIX_PATH=${prefix})
endif()

run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/build ${options})
run(${CMAKE_COMMAND} --build ${WORK}/build --parallel 2)

set(draw ${WORK}/build/example-draw${suffix})
expect_draw_example(${draw} "${EMULATOR}" null)
if(NOT TOOLCHAIN)
  expect_draw_example(${draw} "" "")
endif()
if(OBJDUMP)
  run(${PYTHON} ${SOURCE}/tests/shipped_programs.py imports ${OBJDUMP}
      ${SOURCE}/tests/xp_imports.txt ${draw} ${WORK}/build/example-opengl${suffix})
endif()
