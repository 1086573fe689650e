# The line and section writers of the settings files (included by CMakeLists.txt).
list(APPEND KORA_FILE_LINE_SOURCES
  line_check.cpp line_find.cpp line_create.cpp line_append.cpp
  file_add_line.cpp file_set_line.cpp
  file_add_section.cpp file_modify_section.cpp file_set_section.cpp)
