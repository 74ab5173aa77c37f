# Third-party libraries, all from Debian packages; luabind from the source
# that scripts/install_deps.sh unpacks into the build tree.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# The pointer's place asked of the X server itself (platform/window).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
# Bullet 3, single precision as Debian builds it; only the physics layer includes it.
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
# Ogg Vorbis: the encoder writes the content tools' sounds, vorbisfile decodes.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
# Ogg Theora: the video layer decodes, the movie tool encodes test clips.
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(THEORADEC REQUIRED IMPORTED_TARGET theoradec)
pkg_check_modules(THEORAENC REQUIRED IMPORTED_TARGET theoraenc)
# FreeType: the content tools rasterise the demo's fonts from a TrueType file.
find_package(Freetype REQUIRED)

set(LUABIND_SOURCE_DIR ${CMAKE_SOURCE_DIR}/build/deps/luabind CACHE PATH "Unpacked luabind source")
if(NOT EXISTS ${LUABIND_SOURCE_DIR}/luabind/luabind.hpp)
    message(FATAL_ERROR "luabind source not found in ${LUABIND_SOURCE_DIR}; run scripts/install_deps.sh")
endif()

set(LUABIND_USE_NOEXCEPT 1)
configure_file(${LUABIND_SOURCE_DIR}/build_information.hpp.cmake_in
               ${CMAKE_BINARY_DIR}/luabind_config/luabind/build_information.hpp)
file(GLOB LUABIND_SOURCES CONFIGURE_DEPENDS ${LUABIND_SOURCE_DIR}/src/*.cpp)
add_library(luabind STATIC ${LUABIND_SOURCES})
target_include_directories(luabind SYSTEM PUBLIC
    ${LUABIND_SOURCE_DIR} ${CMAKE_BINARY_DIR}/luabind_config)
target_link_libraries(luabind PUBLIC PkgConfig::LUA51 Boost::headers)
target_compile_options(luabind PRIVATE -w)
if(GAME_SANITIZE OR GAME_FUZZ)
    target_compile_options(luabind PRIVATE -fno-sanitize=alignment)
endif()
set_target_properties(luabind PROPERTIES POSITION_INDEPENDENT_CODE ON)

# libsquish's pkg-config file names an empty prefix: the module says it is
# there, the library and header are found where Debian puts them.
pkg_check_modules(SQUISH REQUIRED libsquish)
find_library(SQUISH_LIBRARY NAMES squish REQUIRED)
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
add_library(Squish::Squish UNKNOWN IMPORTED)
set_target_properties(Squish::Squish PROPERTIES IMPORTED_LOCATION ${SQUISH_LIBRARY}
                                                INTERFACE_INCLUDE_DIRECTORIES ${SQUISH_INCLUDE_DIR})
