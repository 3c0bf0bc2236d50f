# Helpers that put the subsystems' object libraries together into programs and tests.

# Every subsystem library of the show, in the order a program needs them.
set(QV_SHOW_LIBRARIES qv_shell qv_core qv_show qv_geometry qv_texture qv_player qv_assets)

# qv_object_library(NAME SOURCES...): a subsystem's object library, with the project root on
# the include path so that headers are named by folder ("player/song.h").
function(qv_object_library name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# qv_link_backend(TARGET BACKEND): link the platform backend (win32, sdl or offline).
function(qv_link_backend target backend)
  target_link_libraries(${target} PRIVATE qv_platform_${backend})
endfunction()

# qv_link_program(TARGET BACKEND): a whole show program on one backend.
function(qv_link_program target backend)
  foreach(lib ${QV_SHOW_LIBRARIES})
    if(TARGET ${lib})
      target_link_libraries(${target} PRIVATE ${lib})
    endif()
  endforeach()
  qv_link_backend(${target} ${backend})
endfunction()
