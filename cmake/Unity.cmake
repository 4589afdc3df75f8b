# Sources a unity build (-DCMAKE_UNITY_BUILD=ON, as scripts/test.sh builds the sanitizer and
# fuzz builds) compiles alone: each has a helper or a type in its anonymous namespace that meets
# another file's of the same name, or a class of its own namespace holding one (GCC's
# -Wsubobject-linkage), once the files of a library are compiled as one.
set(VELDORIK_UNITY_ALONE
  check/api/Redaction.cpp
  check/live/Url.cpp
  check/notify/NotifySettings.cpp
  check/notify/Telegram.cpp
  check/report/ReportWriter.cpp
  renderer/RenderSession.cpp
)
# (Only the folders this build has: the renderer's is there with the window only.)
get_property(veldorik_folders DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
foreach(source IN LISTS VELDORIK_UNITY_ALONE)
  string(REGEX REPLACE "/.*" "" folder "${source}")
  if("${PROJECT_SOURCE_DIR}/${folder}" IN_LIST veldorik_folders)
    set_source_files_properties(${source} DIRECTORY ${folder} PROPERTIES
      SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()
