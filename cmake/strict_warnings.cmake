# The warnings our own code is held to, as errors. Third-party headers come in
# through imported targets, whose include folders are system folders, so
# their warnings do not count.
option(TORVANEL_WERROR "Treat warnings in our own code as errors" ON)

function(torvanel_strict_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wpedantic
    $<$<BOOL:${TORVANEL_WERROR}>:-Werror>
    # GCC 12 at -O3 warns falsely on "text" + std::string inside libstdc++
    # (-Wrestrict, GCC bug 105329); it stays a warning there.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-error=restrict>)
endfunction()
