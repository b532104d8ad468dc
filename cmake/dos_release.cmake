# The DOS release, run as a script (cmake -P) by the DOS build: TMS370.COM, its README.TXT and
# LICENSE.TXT, in 8.3 capitals and CRLF text, in the folder OUT/NAME (MODE stage), and as a zip
# and a 1.44 MB FAT12 floppy image of that folder (MODE pack: Debian's zip and mtools), the same
# bytes from the same sources each time: every time stamp is the date of the changelog's newest
# entry, the floppy's serial number is fixed.
# Takes: MODE, COM (the program), README, LICENSE, CHANGELOG, OUT (the folder), NAME
# (tms370-VERSION-dos).
cmake_minimum_required(VERSION 3.25)
foreach(v MODE COM README LICENSE CHANGELOG OUT NAME)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "dos_release: ${v} is not given")
  endif()
endforeach()
# The date: the changelog's newest trailer line (" -- who <mail>  Sat, 26 Dec 2026 00:00:00 +0000").
file(STRINGS ${CHANGELOG} trailers REGEX "^ -- .*  [A-Z][a-z][a-z], ")
list(GET trailers 0 newest)
string(REGEX REPLACE "^.*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9:]+) .*$" "\\1 \\2 \\3 \\4" when "${newest}")
if(when STREQUAL newest)
  message(FATAL_ERROR "dos_release: no date in ${CHANGELOG}'s newest entry")
endif()

find_program(touch touch)
find_program(date_tool date)
execute_process(COMMAND ${date_tool} -u -d "${when} UTC" +%s OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

set(stage ${OUT}/${NAME})
set(files TMS370.COM README.TXT LICENSE.TXT)
if(MODE STREQUAL "stage")
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  file(COPY_FILE ${COM} ${stage}/TMS370.COM)
  include(${CMAKE_CURRENT_LIST_DIR}/crlf_text.cmake)
  tms370_crlf_text(${README} ${stage}/README.TXT)
  tms370_crlf_text(${LICENSE} ${stage}/LICENSE.TXT)
  foreach(f ${files})
    execute_process(COMMAND ${touch} -d @${epoch} ${stage}/${f} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  return()
endif()

find_program(mformat mformat)
find_program(mcopy mcopy)
find_program(zip_tool zip)
if(NOT mformat OR NOT mcopy)
  message(FATAL_ERROR "dos_release: the floppy image needs mtools (Debian: mtools)")
endif()
if(NOT zip_tool)
  message(FATAL_ERROR "dos_release: the zip needs Info-ZIP's zip (Debian: zip)")
endif()

set(zip ${OUT}/${NAME}.zip)
file(REMOVE ${zip})
# -X: no extra fields (access times, owners), which would differ from one build to the next.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${zip_tool} -X -D -9 -q ${zip} ${files}
                WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)

set(img ${OUT}/${NAME}.img)
file(REMOVE ${img})
# mtools stamps the volume label with SOURCE_DATE_EPOCH where it is set, else with the time now.
set(mtools_env TZ=UTC SOURCE_DATE_EPOCH=${epoch} MTOOLS_NO_VFAT=1 MTOOLSRC=/dev/null)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${mtools_env}
                        ${mformat} -i ${img} -C -f 1440 -v TMS370 -N 13701370 ::
                COMMAND_ERROR_IS_FATAL ANY)
foreach(f ${files})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${mtools_env}
                          ${mcopy} -i ${img} -m ${stage}/${f} ::${f}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(SIZE ${zip} zip_size)
file(SIZE ${img} img_size)
message(STATUS "DOS release: ${zip} (${zip_size} bytes), ${img} (${img_size} bytes)")
