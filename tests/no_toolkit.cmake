# Fails when an executable would load the desktop toolkit: the core library,
# and so the tests and tools that link only it, must stay without GTK and
# WebKit.
# Usage: cmake -DEXE=path/to/executable -P no_toolkit.cmake
execute_process(COMMAND ldd ${EXE} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${EXE} failed: ${rc}")
endif()
string(REGEX MATCHALL "[^\n]*lib(gtk-3|gdk-3|webkit2gtk|javascriptcoregtk|ayatana-appindicator)[^\n]*" toolkit "${libs}")
if(toolkit)
  list(JOIN toolkit "\n" lines)
  message(FATAL_ERROR "${EXE} loads the desktop toolkit:\n${lines}")
endif()
