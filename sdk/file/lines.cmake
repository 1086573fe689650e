# The line and section writers of the settings files (included by CMakeLists.txt).
list(APPEND KORA_FILE_LINE_SOURCES line_create.cpp line_append.cpp)
