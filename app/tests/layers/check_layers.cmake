# Fails naming file:line when a file of the application's sources includes
# one of a higher layer, sits outside the layer folders, includes from a
# folder that is neither a layer nor the engine's, includes an engine
# header that is not the codec's (CODEC_INCLUDE, the folder of its public
# headers) or the C header's, or opens a dialog below the widgets (a Qt
# dialog or message box header: a service or controller returns what to ask,
# or asks through an interface, and a widget shows the dialog). The layers,
# lowest first; a file may include files of its own layer and of the layers
# below it.
#
#   cmake -D APP_SRC=<app/src> -D ENGINE=<engine> -D CODEC_INCLUDE=<folder> -P check_layers.cmake
set(layers ground domain services controllers widgets views shell)
list(JOIN layers ", " layer_names)
list(FIND layers widgets widgets_rank)
if(NOT APP_SRC OR NOT ENGINE OR NOT CODEC_INCLUDE)
  message(FATAL_ERROR "check_layers: give APP_SRC, ENGINE and CODEC_INCLUDE (before -P)")
endif()
get_filename_component(APP_SRC "${APP_SRC}" ABSOLUTE)
get_filename_component(ENGINE "${ENGINE}" ABSOLUTE)
if(NOT IS_DIRECTORY "${APP_SRC}")
  message(FATAL_ERROR "check_layers: APP_SRC=\"${APP_SRC}\" is no folder")
endif()
if(NOT EXISTS "${CODEC_INCLUDE}/wire/codec.hpp")
  message(FATAL_ERROR "check_layers: CODEC_INCLUDE=\"${CODEC_INCLUDE}\" holds no codec headers")
endif()

# The line of `text` in `file`, counted from 1.
function(line_of file text out)
  file(READ "${file}" content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${APP_SRC}" "${APP_SRC}/*.cpp" "${APP_SRC}/*.hpp" "${APP_SRC}/*.h")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "check_layers: no sources under ${APP_SRC}")
endif()
set(problems "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" top "${file}")
  list(FIND layers "${top}" rank)
  if(rank EQUAL -1 OR NOT file MATCHES "/")
    list(APPEND problems "${file}:1: \"${top}\" is not a layer folder (${layer_names})")
    continue()
  endif()
  file(STRINGS "${APP_SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(include_line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${include_line}")
    if(NOT included MATCHES "/")
      continue()  # beside the including file
    endif()
    string(REGEX MATCH "^[^/]+" included_top "${included}")
    list(FIND layers "${included_top}" included_rank)
    set(problem "")
    if(included_rank GREATER rank)
      set(problem "${top} includes the higher layer ${included_top}: \"${included}\"")
    elseif(included_rank EQUAL -1 AND NOT EXISTS "${CODEC_INCLUDE}/${included}"
           AND NOT EXISTS "${ENGINE}/include/${included}")
      if(EXISTS "${ENGINE}/src/${included}")
        set(problem "\"${included}\" is internal to the engine: the application includes only engine/include and the codec's public headers")
      else()
        set(problem "\"${included}\" is in no layer folder (${layer_names}) and not the engine's")
      endif()
    endif()
    if(problem)
      line_of("${APP_SRC}/${file}" "${include_line}" line)
      list(APPEND problems "${file}:${line}: ${problem}")
    endif()
  endforeach()
  if(rank LESS widgets_rank)
    file(STRINGS "${APP_SRC}/${file}" dialogs
         REGEX "^[ \t]*#[ \t]*include[ \t]*<(QtWidgets/)?Q[A-Za-z]*(Dialog|MessageBox|ErrorMessage|Wizard)>")
    foreach(include_line IN LISTS dialogs)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" included "${include_line}")
      line_of("${APP_SRC}/${file}" "${include_line}" line)
      list(APPEND problems "${file}:${line}: ${top} opens a dialog (<${included}>): it returns what to ask, or asks through an interface a widget fills in")
    endforeach()
  endif()
endforeach()

if(problems)
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  list(LENGTH problems count)
  message(FATAL_ERROR "${count} includes or files break the layers of app/src (see app/README.md)")
endif()
list(LENGTH files count)
message(STATUS "${count} files keep to the layers")
