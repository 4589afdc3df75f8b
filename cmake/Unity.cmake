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
)
foreach(source IN LISTS VELDORIK_UNITY_ALONE)
  get_filename_component(folder ${source} DIRECTORY)
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  set_source_files_properties(${source} DIRECTORY ${folder} PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
