# One static library per source folder, torvanel_NAME, so that the build
# itself holds the include direction of src/README.md.
#
# Headers are included as "folder/file.hpp". Instead of one include root
# (src/), where every header would be found, each library gets a root of its
# own, layer_roots/NAME/ in the build folder, that holds only a symbolic link
# to its own folder. The root is PUBLIC, so a library compiles with its own
# root and the roots of every library it links, directly or through others,
# and with nothing else: in a store file `#include "money/x.hpp"` is "No such
# file or directory". A library may link only libraries declared before it,
# and CMakeLists.txt declares them lowest layer first, so every link points
# down a layer or, inside a layer of several folders, to one declared
# earlier, which leaves no room for a cycle.
#
#   torvanel_layer(NAME FOLDER src-folder [FILES_ONLY] [LINKS lib...] [SOURCES file...])
#
# The library compiles FOLDER/*.cpp (not its subfolders) and SOURCES, and
# links torvanel_LIB for each LIB of LINKS. FILES_ONLY links the folder's
# headers one by one instead of the folder, for a folder whose subfolders are
# libraries of their own (src/platform beside platform/gtk, ...).
set(TORVANEL_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layer_roots)

function(torvanel_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FILES_ONLY" "FOLDER" "LINKS;SOURCES")
  set(target torvanel_${name})
  set(root ${TORVANEL_LAYER_ROOTS}/${name})
  set(folder ${CMAKE_SOURCE_DIR}/src/${arg_FOLDER})
  file(REMOVE_RECURSE ${root})
  if(arg_FILES_ONLY)
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.hpp)
    file(MAKE_DIRECTORY ${root}/${arg_FOLDER})
    foreach(header ${headers})
      get_filename_component(file_name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${arg_FOLDER}/${file_name} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${arg_FOLDER} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder} ${root}/${arg_FOLDER} SYMBOLIC)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  add_library(${target} STATIC ${sources} ${arg_SOURCES})
  torvanel_strict_warnings(${target})
  target_include_directories(${target} PUBLIC ${root})
  foreach(link ${arg_LINKS})
    if(NOT TARGET torvanel_${link})
      message(FATAL_ERROR "torvanel_${name} links ${link}, which is not declared before it: "
                          "a library links only lower layers, or libraries of its own layer declared earlier")
    endif()
    target_link_libraries(${target} PUBLIC torvanel_${link})
  endforeach()
endfunction()
