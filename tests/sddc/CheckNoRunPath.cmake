# Fails when LIBRARY carries an RPATH or RUNPATH: libusb must be found by its
# soname alone, so that the library path decides which one loads.
execute_process(COMMAND "${READELF}" -d "${LIBRARY}" OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
if(_out MATCHES "(RPATH|RUNPATH)")
  message(FATAL_ERROR "${LIBRARY} has a run path:\n${_out}")
endif()
if(NOT _out MATCHES "libusb-1\\.0\\.so\\.0")
  message(FATAL_ERROR "${LIBRARY} does not need libusb-1.0.so.0:\n${_out}")
endif()
