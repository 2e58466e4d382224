# Formats each manual page as man does for the terminal, with every groff
# warning on; any message fails.
#   cmake -DPAGES="a.1;b.1" -P ManPages.cmake
foreach(page ${PAGES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
                          man --warnings -E UTF-8 -l -Tutf8 ${page}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE formatted ERROR_VARIABLE messages)
  if(failed OR NOT messages STREQUAL "")
    message(FATAL_ERROR "${page}: ${failed}\n${messages}")
  endif()
  if(NOT formatted MATCHES "User Commands")
    message(FATAL_ERROR "${page}: formatted to nothing like a manual page:\n${formatted}")
  endif()
endforeach()
