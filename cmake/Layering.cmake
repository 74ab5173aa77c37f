# The include order of the engine's folders, read from cmake/layers.txt: the
# one table that both the libraries' links (game_library) and the layering
# test follow.
set(GAME_LAYERS_FILE ${CMAKE_CURRENT_LIST_DIR}/layers.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GAME_LAYERS_FILE})

set(GAME_LAYERS "")
file(STRINGS ${GAME_LAYERS_FILE} layer_lines)
foreach(line ${layer_lines})
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
        list(APPEND GAME_LAYERS ${line})
    endif()
endforeach()
if(NOT GAME_LAYERS)
    message(FATAL_ERROR "${GAME_LAYERS_FILE} lists no folder")
endif()

# The library a folder builds: its last name (core/render -> render). The
# platform folder holds one library per layer, linked by name where used.
function(game_layer_library folder out)
    if(folder STREQUAL "platform")
        set(${out} "" PARENT_SCOPE)
    else()
        get_filename_component(library ${folder} NAME)
        set(${out} ${library} PARENT_SCOPE)
    endif()
endfunction()

# The table folder a source folder belongs to (GameEngine/core/render/frame ->
# core/render), or empty when it belongs to none.
function(game_layer_of directory out)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/GameEngine ${directory})
    set(found "")
    foreach(folder ${GAME_LAYERS})
        if(relative STREQUAL folder OR relative MATCHES "^${folder}/")
            set(found ${folder})
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# The libraries of the folders before `folder` in the table, lowest first.
function(game_earlier_libraries folder out)
    list(FIND GAME_LAYERS ${folder} position)
    set(libraries "")
    if(position GREATER 0)
        list(SUBLIST GAME_LAYERS 0 ${position} earlier)
        foreach(earlier_folder ${earlier})
            game_layer_library(${earlier_folder} library)
            if(library)
                list(APPEND libraries ${library})
            endif()
        endforeach()
    endif()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# The libraries of `folder` itself and of the folders after it: never linked from it.
function(game_later_libraries folder out)
    list(FIND GAME_LAYERS ${folder} position)
    list(SUBLIST GAME_LAYERS ${position} -1 later)
    set(libraries "")
    foreach(later_folder ${later})
        game_layer_library(${later_folder} library)
        if(library)
            list(APPEND libraries ${library})
        endif()
    endforeach()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()
