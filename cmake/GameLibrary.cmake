# luabind keeps instances in 16-byte storage inside Lua 5.1 userdata, which is
# 8-byte aligned; the sanitizer build leaves that alignment unchecked in the
# sources that bind classes (harmless on x86-64, reported on every bound call).
function(game_luabind_sources)
    if(GAME_SANITIZE OR GAME_FUZZ)
        foreach(source ${ARGN})
            set(uses_luabind FALSE)
            if(source MATCHES "_script\\.cpp$|luabind")
                set(uses_luabind TRUE)
            else()
                # Tests that cast Lua objects instantiate luabind's templates too.
                file(STRINGS ${source} includes REGEX "#include <luabind/" LIMIT_COUNT 1)
                if(includes)
                    set(uses_luabind TRUE)
                endif()
            endif()
            if(uses_luabind)
                set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=alignment")
            endif()
        endforeach()
    endif()
endfunction()

# One static library per subsystem folder, its sources globbed.
# game_library(<name> [DEPS <targets>...])
function(game_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        # A subsystem without code yet still links.
        set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp)
        file(WRITE ${placeholder} "")
        set(sources ${placeholder})
    endif()
    add_library(${name} STATIC ${sources})
    game_luabind_sources(${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/GameEngine)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()
