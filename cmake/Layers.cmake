# The folders under src/ are layers, and includes point one way:
#   app -> ui -> engine -> codec, decode, picture, mp4, device -> settings
# with codec -> mp4, picture; decode -> picture; mp4 -> picture. Each folder names the
# folders it may include from; the configure fails on any other include of a project folder.
set(QM_SOURCE_FOLDERS settings picture decode mp4 codec device engine ui app)

# qm_allow_includes(<dir> [folders...]): files under <dir> include project headers only
# from <dir>'s own folder and the folders named.
function(qm_allow_includes dir)
  get_filename_component(own ${dir} NAME)
  set(allowed ${own} ${ARGN})
  set(forbidden ${QM_SOURCE_FOLDERS})
  list(REMOVE_ITEM forbidden ${allowed})
  if(NOT forbidden)
    return()
  endif()
  list(JOIN forbidden "|" pattern)
  file(GLOB_RECURSE files ${dir}/*.cpp ${dir}/*.h)
  set(offences "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${pattern})/")
    foreach(line IN LISTS includes)
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      string(APPEND offences "\n  ${shown}: ${line}")
    endforeach()
  endforeach()
  if(offences)
    message(FATAL_ERROR "src/${own} may include only from ${allowed}:${offences}")
  endif()
endfunction()

# qm_forbid_engine_internals(<dir>): the front ends reach the engine through engine.h alone.
# Fails the configure when a .cpp or .h under <dir> includes an engine header other than
# engine/engine.h, or any header of the layers below the engine.
function(qm_forbid_engine_internals dir)
  file(GLOB_RECURSE files ${dir}/*.cpp ${dir}/*.h)
  set(offences "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes
      REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](engine|decode|picture|codec|mp4|source)/")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "[\"<]engine/engine\\.h[\">]")
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        string(STRIP "${line}" line)
        string(APPEND offences "\n  ${shown}: ${line}")
      endif()
    endforeach()
  endforeach()
  if(offences)
    message(FATAL_ERROR "Only engine/engine.h of the engine may be included here:${offences}")
  endif()
endfunction()
