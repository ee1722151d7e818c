# Warnings for the project's own targets (not for imported dependencies).
add_library(kelvane_warnings INTERFACE)
target_compile_options(kelvane_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra>)
