cmake_minimum_required(VERSION 3.25)
# Reads the NEEDED entries of each deliverable and fails when one links a
# library of the system other than those it may link.  ENTRIES is a
# '|'-separated list of "<file>=<allowed,...>".
find_program(READELF readelf REQUIRED)

set(system_libs
  libaecore.so libsol.awb.so libawbcontrol.so libsol.af.so libafcontrol.so
  libflash.so libflicker.so libshading.so libfacedetect.so liblce.so
  libgamma.so libnuvor.utility.so libswnr.so libeis.so)

string(REPLACE "|" ";" entries "${ENTRIES}")
set(failed FALSE)
set(count 0)
foreach(entry IN LISTS entries)
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${entry}")
  set(file "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" allowed "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${file}")
    message(SEND_ERROR "missing deliverable ${file}")
    set(failed TRUE)
    continue()
  endif()
  execute_process(COMMAND ${READELF} -d "${file}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "readelf failed on ${file}")
    set(failed TRUE)
    continue()
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dyn}")
  foreach(n IN LISTS needed)
    string(REGEX REPLACE "Shared library: \\[([^]]*)\\]" "\\1" lib "${n}")
    if(lib IN_LIST system_libs AND NOT lib IN_LIST allowed)
      message(SEND_ERROR "${file} links ${lib}, which it may not link")
      set(failed TRUE)
    endif()
  endforeach()
  math(EXPR count "${count} + 1")
endforeach()
if(failed)
  message(FATAL_ERROR "link contract broken")
endif()
message(STATUS "link contract holds for ${count} deliverables")
