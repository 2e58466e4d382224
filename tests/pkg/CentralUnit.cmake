# Checks the centre's system unit: it restarts the centre when it fails, runs
# it as a user of its own with a state folder, and systemd-analyze verify says
# nothing of it.
#   cmake -DANALYZE=... -DUNIT=... -DPROGRAM=... -DSCRATCH=... -P CentralUnit.cmake
file(READ ${UNIT} text)
foreach(line "Restart=on-failure" "DynamicUser=yes" "StateDirectory=p2b-central" "WantedBy=multi-user.target"
             "ExecStart=/usr/bin/p2b-central $P2B_CENTRAL_OPTIONS")
  string(FIND "${text}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${UNIT}: no line ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
# The program as the build made it, for the check that it can be started.
string(REPLACE "\nExecStart=/usr/bin/p2b-central " "\nExecStart=${PROGRAM} " text "${text}")
get_filename_component(name ${UNIT} NAME)
file(WRITE ${SCRATCH}/${name} "${text}")
execute_process(COMMAND ${ANALYZE} --man=no verify ${SCRATCH}/${name}
                RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(failed OR NOT said STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ${name}: ${failed}\n${said}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
