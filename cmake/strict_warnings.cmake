# The warnings our own code is held to. Third-party headers come in through
# imported targets, whose include folders are system folders, so their
# warnings do not count.
function(torvanel_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
