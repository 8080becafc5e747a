# Warnings for our own code only: link tw_warnings PRIVATE so that users of a target and
# third-party headers are not affected.
add_library(tw_warnings INTERFACE)
target_compile_options(tw_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(TW_WARNINGS_AS_ERRORS)
  target_compile_options(tw_warnings INTERFACE -Werror)
endif()
