# The program's own copy of the assets (tools/sync-assets.cmake) on a made-up project: a copy
# that earlier builds made a link becomes a folder of its own and the project's files stay;
# a later build brings changed and new shipped files over, puts back a shipped file changed in
# the copy, and leaves the files a writer added alone. Run as
#   cmake -DSYNC=<tools/sync-assets.cmake> -DWORK=<an empty scratch folder> -P test_sync_assets.cmake
set(project "${WORK}/project/assets")
set(copy "${WORK}/bin/assets")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${project}/info/main.yonde" "shipped story\n")
file(WRITE "${project}/shader/default.vert" "shipped shader\n")
file(MAKE_DIRECTORY "${WORK}/bin")
file(CREATE_LINK "${project}" "${copy}" SYMBOLIC)

function(sync)
    execute_process(COMMAND ${CMAKE_COMMAND} -DFROM=${project} -DTO=${copy} -P ${SYNC} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "sync-assets.cmake failed (${rc})")
    endif()
endfunction()

function(expect_text path want)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${path} is missing")
    endif()
    file(READ "${path}" got)
    if(NOT got STREQUAL want)
        message(FATAL_ERROR "${path} holds \"${got}\", not \"${want}\"")
    endif()
endfunction()

sync()
if(IS_SYMLINK "${copy}" OR NOT IS_DIRECTORY "${copy}")
    message(FATAL_ERROR "the program's assets are still a link to the project's")
endif()
expect_text("${copy}/info/main.yonde" "shipped story\n")
expect_text("${project}/info/main.yonde" "shipped story\n")

# A writer's own files and an edit of a shipped one in the copy; the project changes meanwhile.
file(WRITE "${copy}/mystory/door.png" "the writer's picture\n")
file(WRITE "${copy}/info/main.yonde" "edited in the copy\n")
file(WRITE "${project}/shader/default.vert" "newer shipped shader\n")
file(WRITE "${project}/fonts/new.fnt" "new shipped font\n")
sync()
expect_text("${copy}/mystory/door.png" "the writer's picture\n")
expect_text("${copy}/info/main.yonde" "shipped story\n")
expect_text("${copy}/shader/default.vert" "newer shipped shader\n")
expect_text("${copy}/fonts/new.fnt" "new shipped font\n")
if(EXISTS "${project}/mystory")
    message(FATAL_ERROR "a writer's file reached the project")
endif()
file(REMOVE_RECURSE "${WORK}")
