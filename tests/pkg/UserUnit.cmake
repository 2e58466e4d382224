# Checks the systemd user unit: it restarts the station when it fails and
# starts after the graphical session, and systemd-analyze verify, in user
# mode with a runtime folder of its own, says nothing of it.
#   cmake -DANALYZE=... -DUNIT=... -DPROGRAM=... -DSCRATCH=... -P UserUnit.cmake
file(READ ${UNIT} text)
foreach(line "Restart=on-failure" "After=graphical-session.target" "WantedBy=graphical-session.target"
             "ExecStart=P2B_dazove3")
  string(FIND "${text}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${UNIT}: no line ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/runtime)
file(CHMOD ${SCRATCH}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# The program as the build made it, for the check that it can be started.
string(REPLACE "\nExecStart=P2B_dazove3\n" "\nExecStart=${PROGRAM}\n" text "${text}")
get_filename_component(name ${UNIT} NAME)
file(WRITE ${SCRATCH}/${name} "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_RUNTIME_DIR=${SCRATCH}/runtime
                        ${ANALYZE} --user --man=no verify ${SCRATCH}/${name}
                RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(failed OR NOT said STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ${name}: ${failed}\n${said}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
