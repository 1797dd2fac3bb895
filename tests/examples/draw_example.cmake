# examples/draw.cpp run as its user runs it, judged from outside by its exit
# code and its output. Used by the tests of this build and of the outside
# project (consumer/consumer_test.cmake); run alone as
#   cmake -DPROGRAM=example-draw [-DEMULATOR=wine-run] [-DVIRIZ=null] -P draw_example.cmake
#
# expect_draw_example(PROGRAM EMULATOR VIRIZ):
# - VIRIZ "null": the null driver draws in memory; the program does not wait
#   for a key, names the driver and key 0, writes nothing else and ends with 0.
# - VIRIZ empty (unset), where no display driver opens (the native build has
#   none): the mode is refused and the program ends with the abort report of
#   error 1, naming the example's own module and routine, and exit code 1.
function(expect_draw_example program emulator viriz)
  if(viriz)
    set(environment VIRIZ=${viriz})
  else()
    set(environment --unset=VIRIZ)
  endif()
  # Standard output through a file read as bytes: every line must end in
  # CR LF, and CMake's own reading of text drops the CRs.
  set(output_file ${program}-viriz-${viriz}.stdout)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${emulator} ${program}
    RESULT_VARIABLE code OUTPUT_FILE ${output_file} ERROR_VARIABLE err TIMEOUT 120)
  file(READ ${output_file} out_bytes HEX)
  file(READ ${output_file} out)
  if(viriz STREQUAL "null")
    set(want_code 0)
    set(want_out "Driver: Null\r\nKey: 0\r\n")
    set(want_err "^$")
  elseif(NOT viriz)
    set(want_code 1)
    set(want_out "")
    set(want_err
        "^\nAborting due to runtime error 1 \\(illegal function call\\) at line [0-9]+ of draw::main\\(\\)\n\n$")
  else()
    message(FATAL_ERROR "expect_draw_example: no expectation for VIRIZ=${viriz}")
  endif()
  string(HEX "${want_out}" want_out_bytes)
  if(NOT "${code}" STREQUAL "${want_code}" OR NOT "${out_bytes}" STREQUAL "${want_out_bytes}"
     OR NOT "${err}" MATCHES "${want_err}")
    message(FATAL_ERROR "${program} with VIRIZ=${viriz}: exit code ${code} (wanted ${want_code})\n"
                        "standard output (bytes ${out_bytes}):\n[${out}]\n"
                        "wanted (bytes ${want_out_bytes}):\n[${want_out}]\n"
                        "standard error:\n[${err}]\nwanted to match:\n[${want_err}]")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  expect_draw_example("${PROGRAM}" "${EMULATOR}" "${VIRIZ}")
endif()
