# Writes the code offsets of the linked image's labelled window runs as C++
# arrays to OUT: WindowStoreRun labels (the REP STOSD of a run of writes) and
# WindowReadWriteRun labels (the head of a loop of reads and writes) and
# WindowRowsRun labels (the head of a loop of such loops, one a row).
execute_process(COMMAND ${NM} --defined-only ${IN} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm ${IN} failed")
endif()
set(body "")
foreach(label WindowStoreRun WindowReadWriteRun WindowRowsRun)
  string(REGEX MATCHALL "[0-9a-f]+ [tT] ${label}[0-9]+" runs "${symbols}")
  set(list "")
  set(count 0)
  foreach(run ${runs})
    string(REGEX REPLACE " .*" "" offset "${run}")
    string(APPEND list "0x${offset},")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    set(list "0")
  endif()
  string(APPEND body "const uint32_t RealMode${label}s[] = {${list}};\nconst size_t RealMode${label}Count = ${count};\n")
endforeach()
file(WRITE ${OUT} "// Generated from the real-mode image's symbols; do not edit.\n#include \"host/realmode_symbols.h\"\n\nnamespace sis::host {\n${body}}  // namespace sis::host\n")
