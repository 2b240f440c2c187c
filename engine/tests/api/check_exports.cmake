cmake_minimum_required(VERSION 3.25)
# Fails unless every symbol the library defines in its dynamic table is one
# of the engine_* entries of carvolane_engine.h.
find_program(NM nm REQUIRED)
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(expected
  engine_buffer_alloc engine_buffer_resize engine_call_async engine_call_sync
  engine_call_sync_cancellable engine_call_sync_reporting
  engine_interface_hash engine_posted_free engine_release_imported_simulation
  engine_release_simulation_session engine_reply_free engine_retain_imported_simulation
  engine_retain_simulation_session engine_set_post engine_set_shutdown_hook)
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT symbol MATCHES "^engine_")
      message(FATAL_ERROR "unexpected export: ${symbol}")
    endif()
    list(APPEND found "${symbol}")
  endif()
endforeach()
foreach(symbol IN LISTS expected)
  if(NOT symbol IN_LIST found)
    message(FATAL_ERROR "missing export: ${symbol}")
  endif()
endforeach()
message(STATUS "exports: ${found}")
