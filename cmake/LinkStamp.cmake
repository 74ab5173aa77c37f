# The link stamp: every link of a program that carries it first writes a tiny
# C source holding the time of that link, in the C library's ctime form
# ("Wed Jun 30 21:49:08 1993"), compiles it and links the object in. The
# program reads it as the C symbol `game_link_time`. The source is written by
# this file run as a script (cmake -DSTAMP_SOURCE=<file> -P LinkStamp.cmake).

if(CMAKE_SCRIPT_MODE_FILE)
    string(TIMESTAMP now "%a %b %d %H:%M:%S %Y")
    # The day of the month takes three columns after the month: "Jun  5".
    string(REGEX REPLACE "^([A-Za-z]+ [A-Za-z]+) 0" "\\1  " now "${now}")
    file(WRITE ${STAMP_SOURCE} "const char game_link_time[] = \"${now}\";\n")
    return()
endif()

set(GAME_LINK_STAMP_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# game_link_stamp(<executable target>)
function(game_link_stamp target)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_link_stamp)
    file(MAKE_DIRECTORY ${folder})
    add_custom_command(TARGET ${target} PRE_LINK
        COMMAND ${CMAKE_COMMAND} -DSTAMP_SOURCE=${folder}/link_stamp.c -P ${GAME_LINK_STAMP_SCRIPT}
        COMMAND ${CMAKE_C_COMPILER} -c ${folder}/link_stamp.c -o ${folder}/link_stamp.o
        VERBATIM)
    target_link_options(${target} PRIVATE ${folder}/link_stamp.o)
endfunction()
