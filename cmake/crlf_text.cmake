# Text for DOS and Windows users: ASCII alone, each line ending in CR LF. Included, it defines
# tms370_crlf_text(IN OUT); run as a script (cmake -DIN=... -DOUT=... -P), it makes OUT from IN.
function(tms370_crlf_text in out)
  file(READ ${in} text)
  if(text MATCHES "[^\t\r\n -~]")
    message(FATAL_ERROR "${in} is not ASCII text")
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${out} "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED IN AND DEFINED OUT)
  tms370_crlf_text(${IN} ${OUT})
endif()
