# The layers' include roots, shared by the main build and the web build (web/CMakeLists.txt).
# The order of the layers is stated once, in README.md's Layout section.
#
# A layer's headers are spelled "LAYER/name.h" and found only through the layer's own root, a
# folder of the build tree holding one symbolic link named after the layer to its source folder
# (layer-include/transform/transform -> transform/). The root is a PUBLIC include directory of
# the layer's library, so it reaches exactly the targets that link that library: a layer that
# does not link another cannot spell its headers, and a backwards include fails to compile.
get_filename_component(TALVORA_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(TALVORA_LAYER_INCLUDE ${CMAKE_BINARY_DIR}/layer-include)

# The include root of LAYER (a folder of the tree: transform, app, tests, ...).
function(talvora_layer_root layer out)
  set(root ${TALVORA_LAYER_INCLUDE}/${layer})
  set(link ${root}/${layer})
  set(points_to "")
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} points_to)
  endif()
  # Made again when the tree has moved under a build folder that stayed.
  if(NOT points_to STREQUAL "${TALVORA_SOURCE_ROOT}/${layer}")
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${TALVORA_SOURCE_ROOT}/${layer} ${link} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# talvora_layer(TARGET LAYER [LIBRARY...]): TARGET is LAYER's library, giving its include root
# to whatever links it, and linking the libraries of the layers below that it uses.
function(talvora_layer target layer)
  talvora_layer_root(${layer} root)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
    if(ARGN)
      target_link_libraries(${target} INTERFACE ${ARGN})
    endif()
  else()
    target_include_directories(${target} PUBLIC ${root})
    if(ARGN)
      target_link_libraries(${target} PUBLIC ${ARGN})
    endif()
  endif()
endfunction()
