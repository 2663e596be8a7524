# SQLite3 Multiple Ciphers: a system build when one exists, else the amalgamation that
# scripts/setup verified and unpacked outside the source tree. The system libsqlite3 is
# never linked as well: two SQLite copies in one process corrupt each other's locks.
find_library(SQLITE3MC_SYSTEM_LIBRARY NAMES sqlite3mc)
find_path(SQLITE3MC_SYSTEM_INCLUDE_DIR NAMES sqlite3mc.h)

if(SQLITE3MC_SYSTEM_LIBRARY AND SQLITE3MC_SYSTEM_INCLUDE_DIR)
    add_library(sqlite3mc UNKNOWN IMPORTED GLOBAL)
    set_target_properties(sqlite3mc PROPERTIES IMPORTED_LOCATION "${SQLITE3MC_SYSTEM_LIBRARY}"
                          INTERFACE_INCLUDE_DIRECTORIES "${SQLITE3MC_SYSTEM_INCLUDE_DIR}")
    message(STATUS "sqlite3mc: system library ${SQLITE3MC_SYSTEM_LIBRARY}")
    return()
endif()

if(DEFINED ENV{XDG_CACHE_HOME})
    set(_vt_cache "$ENV{XDG_CACHE_HOME}")
else()
    set(_vt_cache "$ENV{HOME}/.cache")
endif()
set(VANTOREL_SQLITE3MC_DIR "${_vt_cache}/vantorel-deps/sqlite3mc-2.4.0" CACHE PATH
    "Folder holding the verified sqlite3.c and sqlite3.h of SQLite3 Multiple Ciphers")
if(NOT EXISTS "${VANTOREL_SQLITE3MC_DIR}/sqlite3.c")
    message(FATAL_ERROR "SQLite3 Multiple Ciphers not found in ${VANTOREL_SQLITE3MC_DIR}; "
                        "run scripts/setup first")
endif()

# Shared beside shared libraries of ours, so the core and the tests use one SQLite copy.
add_library(sqlite3mc ${VANTOREL_LIBRARY_KIND} "${VANTOREL_SQLITE3MC_DIR}/sqlite3.c")
target_include_directories(sqlite3mc SYSTEM PUBLIC "${VANTOREL_SQLITE3MC_DIR}")
set_target_properties(sqlite3mc PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 11 AUTOMOC OFF
                      AUTOUIC OFF AUTORCC OFF)
# Deliberate options: serialized threading (handles may move between worker threads),
# column metadata (editable-result analysis), no double-quoted string literals (a quoted
# name never silently turns into a text), temporary tables in memory (sqlite3mc does not
# encrypt temporary files), the common extensions users' SQL expects. Nothing that changes
# what ordinary SQL means.
target_compile_definitions(sqlite3mc PUBLIC
    SQLITE_THREADSAFE=1
    SQLITE_ENABLE_COLUMN_METADATA=1
    SQLITE_DQS=0
    SQLITE_DEFAULT_MEMSTATUS=0
    SQLITE_ENABLE_FTS5=1
    SQLITE_ENABLE_RTREE=1
    SQLITE_ENABLE_MATH_FUNCTIONS=1
    SQLITE_ENABLE_DBSTAT_VTAB=1
    SQLITE_OMIT_LOAD_EXTENSION=1
    SQLITE_SECURE_DELETE=1
    SQLITE_TEMP_STORE=2
    SQLITE_USE_URI=1)

target_compile_options(sqlite3mc PRIVATE -w)
find_package(Threads REQUIRED)
target_link_libraries(sqlite3mc PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
