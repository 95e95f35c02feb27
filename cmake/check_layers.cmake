# The layering, checked from the sources alone (cmake -P, so it runs the same
# on every platform): a folder includes only itself and the folders below it,
# and the Qt-free code includes no Qt, directly or through a header of ours.
#   cmake -DSOURCE_DIR=<root> -P cmake/check_layers.cmake
cmake_minimum_required(VERSION 3.22)
set(layers base dsp analysis capture rig trace display run app)
# Folders, and single files in a Qt folder, that must build without Qt. The
# Qt-free tests use only the Qt-free half of the test support code.
set(qt_free_folders base dsp analysis capture rig trace tests/core tests/memory)
set(qt_free_files run/track_stats.h run/track_stats.cpp run/tracks.h run/tracks.cpp
    run/allan.h run/allan.cpp app/texts.h app/texts.cpp
    tests/support/comma_locale.h tests/support/fake_backend.h tests/support/fake_backend.cpp
    tests/support/file_size_limit.h
    tests/support/reference_impl.h tests/support/reference_impl.cpp
    tests/support/virtual_capture.h tests/support/virtual_capture.cpp tests/support/wait.h
    tests/support/loopback_server.h tests/support/loopback_server.cpp)

set(failures "")
foreach(folder IN LISTS layers ITEMS tests/core tests/memory tests/support)
  list(FIND layers ${folder} rank)
  file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    set(qt_free FALSE)
    if(folder IN_LIST qt_free_folders OR file IN_LIST qt_free_files)
      set(qt_free TRUE)
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "\"([a-z_]+)/([^\"]+)\"")
        set(used ${CMAKE_MATCH_1})
        set(header ${CMAKE_MATCH_1}/${CMAKE_MATCH_2})
        list(FIND layers ${used} used_rank)
        if(rank GREATER_EQUAL 0 AND used_rank GREATER rank)
          list(APPEND failures "${file}: includes ${header} from a layer above")
        endif()
        if(used STREQUAL "support")
          set(header tests/${header})
        endif()
        if(qt_free AND NOT used IN_LIST qt_free_folders AND NOT header IN_LIST qt_free_files)
          list(APPEND failures "${file}: Qt-free, but includes ${header}")
        endif()
      elseif(qt_free AND line MATCHES "<(Q[A-Za-z/]*|qcustomplot\\.h)>")
        list(APPEND failures "${file}: Qt-free, but includes <${CMAKE_MATCH_1}>")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Layering broken:\n  ${text}")
endif()
message(STATUS "Layering holds")
